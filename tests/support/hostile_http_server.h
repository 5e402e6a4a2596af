#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

// A loopback HTTP/1.1 server whose replies are too large to hold: it reads each request whole,
// then answers with a reply generated as it is sent, a piece at a time, written only as fast as
// the client takes it. Nothing of the reply is ever held beyond one piece and the socket's
// small buffer, so what the test process holds is the client's doing.
class HostileHttpServer : public QObject {
public:
    enum class Mode {
        // 200 with a chunked body that never ends.
        EndlessBody,
        // 200 with a declared length of `streamedBytes` and exactly that many bytes.
        StreamedBody,
        // 200 with `streamedBytes` bytes and no declared length: the body ends when the server
        // closes the connection.
        StreamedUntilClose,
        // 200 declaring a terabyte, then a few bytes and silence.
        HugeContentLength,
        // A status line followed by header lines that never end.
        EndlessHeaders,
    };

    // Nothing is sent past this, whatever the mode: the loops have an end even if the client
    // never stops reading.
    static constexpr qint64 sendLimit = 8LL * 1024 * 1024 * 1024;

    explicit HostileHttpServer(Mode mode, qint64 streamedBytes = 0,
                               QByteArray contentType = "application/json")
        : m_mode(mode)
        , m_streamedBytes(streamedBytes)
        , m_contentType(std::move(contentType))
        , m_piece(pieceSize, 'x') {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
    }

    QUrl url(const QString& path = QStringLiteral("/")) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    QString base() const {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
    }

    // Reply bytes (head included) handed to the sockets so far, over all connections.
    qint64 bytesSent() const { return m_sent; }
    int requestCount() const { return m_requests; }
    // Connections the client closed (or reset) while the reply was still going.
    int clientClosedCount() const { return m_clientClosed; }
    int openConnections() const { return m_open; }

private:
    static constexpr qint64 pieceSize = 64 * 1024;
    // Kept low so that the kernel, not this buffer, holds back a slow reader.
    static constexpr qint64 socketBacklog = 256 * 1024;

    struct Connection {
        QByteArray request;
        bool answering = false;
        bool done = false;
        qint64 bodySent = 0;
    };

    void accept() {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            ++m_open;
            auto* state = new Connection;
            QObject::connect(socket, &QTcpSocket::readyRead, this,
                             [this, socket, state] { onReadable(socket, *state); });
            QObject::connect(socket, &QTcpSocket::bytesWritten, this,
                             [this, socket, state] { pump(socket, *state); });
            QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket, state] {
                if (!state->done)
                    ++m_clientClosed;
                socket->deleteLater();
            });
            QObject::connect(socket, &QObject::destroyed, this, [this, state] {
                --m_open;
                delete state;
            });
        }
    }

    // Waits for the request's head and its declared body, then starts the reply.
    void onReadable(QTcpSocket* socket, Connection& state) {
        if (state.answering) {
            socket->readAll();
            return;
        }
        state.request += socket->readAll();
        const qsizetype headEnd = state.request.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        qint64 declared = 0;
        for (const QByteArray& line : state.request.left(headEnd).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (trimmed.toLower().startsWith("content-length:"))
                declared = trimmed.mid(15).trimmed().toLongLong();
        }
        if (state.request.size() - (headEnd + 4) < declared)
            return;
        ++m_requests;
        state.answering = true;
        state.request.clear();
        write(socket, head());
        pump(socket, state);
    }

    QByteArray head() const {
        QByteArray head = "HTTP/1.1 200 OK\r\n";
        switch (m_mode) {
        case Mode::EndlessBody:
            head += "Content-Type: " + m_contentType + "\r\nTransfer-Encoding: chunked\r\n\r\n";
            break;
        case Mode::StreamedBody:
            head += "Content-Type: " + m_contentType +
                    "\r\nContent-Length: " + QByteArray::number(m_streamedBytes) + "\r\n\r\n";
            break;
        case Mode::StreamedUntilClose:
            head += "Content-Type: " + m_contentType + "\r\nConnection: close\r\n\r\n";
            break;
        case Mode::HugeContentLength:
            head += "Content-Type: " + m_contentType + "\r\nContent-Length: 1099511627776\r\n\r\n" +
                    QByteArray(1024, 'x');
            break;
        case Mode::EndlessHeaders:
            break;
        }
        return head;
    }

    // Tops the socket's buffer up with the next pieces of the reply.
    void pump(QTcpSocket* socket, Connection& state) {
        if (!state.answering || state.done)
            return;
        while (socket->state() == QAbstractSocket::ConnectedState &&
               socket->bytesToWrite() < socketBacklog) {
            if (m_sent >= sendLimit || m_mode == Mode::HugeContentLength) {
                state.done = m_mode != Mode::HugeContentLength;
                return;
            }
            switch (m_mode) {
            case Mode::EndlessBody:
                write(socket, QByteArray::number(pieceSize, 16) + "\r\n" + m_piece + "\r\n");
                break;
            case Mode::StreamedBody:
            case Mode::StreamedUntilClose: {
                const qint64 left = m_streamedBytes - state.bodySent;
                if (left <= 0) {
                    state.done = true;
                    socket->disconnectFromHost();
                    return;
                }
                const qint64 size = std::min(left, pieceSize);
                write(socket, size == pieceSize ? m_piece : m_piece.left(size));
                state.bodySent += size;
                break;
            }
            case Mode::EndlessHeaders:
                write(socket, "X-Filler-" + QByteArray::number(m_sent) + ": " + m_piece.left(1000) +
                                  "\r\n");
                break;
            case Mode::HugeContentLength:
                return;
            }
        }
    }

    void write(QTcpSocket* socket, const QByteArray& bytes) {
        const qint64 written = socket->write(bytes);
        if (written > 0)
            m_sent += written;
    }

    Mode m_mode;
    qint64 m_streamedBytes;
    QByteArray m_contentType;
    QByteArray m_piece;
    QTcpServer m_server;
    qint64 m_sent = 0;
    int m_requests = 0;
    int m_clientClosed = 0;
    int m_open = 0;
};

// The most memory this process has held at once so far, in bytes (-1 where unknown).
inline qint64 peakResidentBytes() {
#ifdef Q_OS_UNIX
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0)
        return qint64(usage.ru_maxrss) * 1024; // kilobytes on Linux
#endif
    return -1;
}

// The memory this process holds now, in bytes (-1 where unknown). Free memory the allocator
// kept for later is handed back first, so that what is counted is what is still in use.
inline qint64 residentBytes() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// After a request that ended at its reply limit `cap`: the process held at most cap + 100 MB at
// its peak and, when `before` (the resident memory before the request) is given, let go of what
// it read. Asserted in the optimised build only: AddressSanitizer's shadow memory and
// quarantine make resident memory say nothing about the client's own there.
inline void verifyMemoryStayedBounded(qint64 cap, qint64 before = -1) {
    const qint64 peak = peakResidentBytes();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const qint64 after = residentBytes();
    qInfo("peak RSS %.1f MB; RSS %.1f MB before the request, %.1f MB after",
          double(peak) / 1048576.0, double(before) / 1048576.0, double(after) / 1048576.0);
#ifndef __SANITIZE_ADDRESS__
    QVERIFY2(peak < cap + 100 * 1024 * 1024, qPrintable(QString::number(peak)));
    if (before >= 0)
        QVERIFY2(after < before + 16 * 1024 * 1024, qPrintable(QString::number(after)));
#else
    Q_UNUSED(cap)
#endif
}
