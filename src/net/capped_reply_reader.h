#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QNetworkReply;

// Reads a reply's body as it arrives into a buffer of its own, at most `limit` bytes. A declared
// Content-Length over the limit, or a body that grows past it, aborts the reply at once and
// drops what was read: a reply that never ends cannot grow the process. The network stack keeps
// only a small buffer of its own, so nothing else holds the body either. The reader belongs to
// the reply and goes with it.
class CappedReplyReader : public QObject {
    Q_OBJECT
public:
    // What the network stack may hold unread before it stops taking bytes from the socket.
    static constexpr qint64 readBufferSize = 256 * 1024;

    CappedReplyReader(QNetworkReply* reply, qint64 limit);

    // True once the reply went over the limit (and was aborted for it).
    bool exceeded() const { return m_exceeded; }
    qint64 limit() const { return m_limit; }
    // Everything read so far, including what is still in the network stack's buffer; empty once
    // the limit was exceeded.
    QByteArray takeBody();

    // "the reply is larger than 64 MB", for error descriptions.
    static QString describe(qint64 limit);

private:
    void limitReadBuffer();
    void checkDeclaredLength();
    void drain();
    void exceed();

    QNetworkReply* m_reply;
    qint64 m_limit;
    // The pieces as read, joined only once the reply is whole: growing one array would copy it
    // over and over, briefly holding about twice the limit.
    QList<QByteArray> m_pieces;
    qint64 m_size = 0;
    bool m_exceeded = false;
};
