#include "gui/controller_builder.h"

ControllerBuilderBase::ControllerBuilderBase(QWidget* host)
    : QObject(host)
    , m_host(host) {
    host->installEventFilter(this);
}

void ControllerBuilderBase::rebuild() {
    if (m_subscribed)
        build();
}

void ControllerBuilderBase::subscribe() {
    m_subscribed = true;
    // The connection ends with this object, which the host owns: closing the screen
    // unsubscribes without touching the controller.
    connect(&lookUp(), &ControllerBase::changed, this, [this] { build(); });
    build();
}

bool ControllerBuilderBase::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host && event->type() == QEvent::Show && !m_subscribed)
        subscribe();
    return QObject::eventFilter(watched, event);
}
