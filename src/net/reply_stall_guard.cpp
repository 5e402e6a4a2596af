/*
 * Aborts a reply once its single-shot timer runs out with no progress, data or header signal
 * restarting it; finishing stops the timer, and a finished reply is never aborted.
 */
#include "net/reply_stall_guard.h"

#include <QNetworkReply>

ReplyStallGuard::ReplyStallGuard(QNetworkReply* reply, std::chrono::milliseconds limit)
    : QObject(reply)
    , m_reply(reply)
    , m_limit(limit) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ReplyStallGuard::expire);
    connect(reply, &QNetworkReply::uploadProgress, this, &ReplyStallGuard::moved);
    connect(reply, &QNetworkReply::downloadProgress, this, &ReplyStallGuard::moved);
    connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyStallGuard::moved);
    connect(reply, &QIODevice::readyRead, this, &ReplyStallGuard::moved);
    connect(reply, &QNetworkReply::finished, &m_timer, &QTimer::stop);
    m_timer.start(m_limit);
}

QString ReplyStallGuard::describe(std::chrono::milliseconds limit) {
    const double seconds = static_cast<double>(limit.count()) / 1000.0;
    // The value is formatted as a double, so 1500 ms gives "no answer within 1.5 s" and 30000 ms
    // gives "30 s".
    return QStringLiteral("no answer within %1 s").arg(seconds);
}

void ReplyStallGuard::moved() {
    // Signals that arrive after the abort or the finish must not start the timer again.
    if (!m_fired && !m_reply->isFinished())
        m_timer.start(m_limit);
}

void ReplyStallGuard::expire() {
    if (m_reply->isFinished())
        return;
    m_fired = true;
    m_reply->abort();
}
