/*
 * Holds the per-route state that the Navigator reads and writes directly.
 */
#include "gui/route.h"

Route::Route(QString name, bool isDialog, QObject* parent)
    : QObject(parent)
    , m_name(std::move(name))
    , m_isDialog(isDialog) {}
