/*
 * Lets controllers announce changed data: notifyChanged only emits changed().
 */
#include "core/controller_base.h"

ControllerBase::ControllerBase(QObject* parent)
    : QObject(parent) {}

void ControllerBase::notifyChanged() {
    Q_EMIT changed();
}
