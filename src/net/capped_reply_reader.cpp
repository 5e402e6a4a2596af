#include "net/capped_reply_reader.h"

#include <QMetaObject>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <utility>

CappedReplyReader::CappedReplyReader(QNetworkReply* reply, qint64 limit)
    : QObject(reply)
    , m_reply(reply)
    , m_limit(limit) {
    // The network thread ignores a read buffer size given before it has set the request up,
    // and then buffers the body without bound. The request is set up on a later turn of the
    // event loop, and it is under way by the first progress of the upload: the size is given
    // again then, and with every piece read, so that it holds from before the reply arrives.
    limitReadBuffer();
    QMetaObject::invokeMethod(this, &CappedReplyReader::limitReadBuffer, Qt::QueuedConnection);
    connect(reply, &QNetworkReply::uploadProgress, this, &CappedReplyReader::limitReadBuffer);
    connect(reply, &QNetworkReply::metaDataChanged, this, &CappedReplyReader::checkDeclaredLength);
    connect(reply, &QIODevice::readyRead, this, &CappedReplyReader::drain);
}

QByteArray CappedReplyReader::takeBody() {
    drain();
    if (m_exceeded)
        return {};
    QByteArray body;
    body.reserve(m_size);
    for (const QByteArray& piece : std::as_const(m_pieces))
        body += piece;
    m_pieces.clear();
    m_size = 0;
    return body;
}

QString CappedReplyReader::describe(qint64 limit) {
    constexpr qint64 megabyte = 1024 * 1024;
    if (limit % megabyte == 0)
        return QStringLiteral("the reply is larger than %1 MB").arg(limit / megabyte);
    return QStringLiteral("the reply is larger than %1 bytes").arg(limit);
}

void CappedReplyReader::limitReadBuffer() {
    if (!m_exceeded && !m_reply->isFinished())
        m_reply->setReadBufferSize(readBufferSize);
}

void CappedReplyReader::checkDeclaredLength() {
    limitReadBuffer();
    const QVariant declared = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (declared.isValid() && declared.toLongLong() > m_limit)
        exceed();
}

void CappedReplyReader::drain() {
    if (m_exceeded)
        return;
    limitReadBuffer();
    while (m_reply->bytesAvailable() > 0) {
        const qint64 room = m_limit - m_size;
        // One byte past the limit is enough to know the reply is too large.
        const QByteArray piece = m_reply->read(std::min(m_reply->bytesAvailable(), room + 1));
        if (piece.isEmpty())
            return;
        if (piece.size() > room) {
            exceed();
            return;
        }
        m_size += piece.size();
        m_pieces.append(piece);
    }
}

void CappedReplyReader::exceed() {
    if (m_exceeded)
        return;
    m_exceeded = true;
    m_pieces = QList<QByteArray>();
    m_size = 0;
    // Stop taking bytes now; the abort itself waits for a fresh turn of the event loop, since
    // this runs inside one of the reply's own signals.
    disconnect(m_reply, nullptr, this, nullptr);
    QMetaObject::invokeMethod(
        m_reply,
        [reply = m_reply] {
            if (!reply->isFinished())
                reply->abort();
        },
        Qt::QueuedConnection);
}
