#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

class QNetworkReply;

// Ends a network request when no byte has moved in either direction for the limit. It is a
// stall limit, not a limit on the whole request: a large photo on a slow link keeps going as
// long as it keeps moving. The guard belongs to the reply and goes with it.
class ReplyStallGuard : public QObject {
    Q_OBJECT
public:
    ReplyStallGuard(QNetworkReply* reply, std::chrono::milliseconds limit);

    // True once the guard has aborted the reply.
    bool fired() const { return m_fired; }
    std::chrono::milliseconds limit() const { return m_limit; }

    // "no answer within 30 s", for error descriptions.
    static QString describe(std::chrono::milliseconds limit);

private:
    void moved();
    void expire();

    QNetworkReply* m_reply;
    QTimer m_timer;
    std::chrono::milliseconds m_limit;
    bool m_fired = false;
};
