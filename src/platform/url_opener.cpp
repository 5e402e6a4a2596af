/*
 * Hands the address to QDesktopServices and returns its result without ever suspending.
 */
#include "platform/url_opener.h"

#include <QDesktopServices>
#include <QUrl>

QCoro::Task<bool> DesktopUrlOpener::open(const QString& address) {
    co_return QDesktopServices::openUrl(QUrl(address));
}
