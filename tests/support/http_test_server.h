#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <deque>
#include <functional>
#include <utility>

// A small HTTP/1.1 server on the loopback interface for tests: it records every request
// byte for byte and answers each with the next scripted reply. One request per connection,
// closed after the reply, as the clients under test expect.
class HttpTestServer : public QObject {
public:
    struct Reply {
        int status = 200;
        QByteArray reason = "OK";
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // Close the connection without answering once this many bytes have arrived.
        qint64 resetAfterBytes = -1;
        // Keep the reply back until release() is called.
        bool hold = false;
        // Stop reading once this many bytes have arrived, until resumeReading(): the client's
        // upload then stalls part-way (its socket buffers fill up).
        qint64 pauseAfterBytes = -1;
        // Sent as it is instead of the reply built from the fields above (for malformed or
        // cut-short replies).
        QByteArray raw;
        // Leave the connection open after the reply (no "Connection: close"), so that closing
        // it is up to the client; clientClosedCount() counts the connections it closed.
        bool keepOpen = false;
        // Answer this long after the request has arrived whole (a service that takes its time).
        int delayMs = 0;
    };

    struct Request {
        QByteArray raw; // everything received, head and body
        QByteArray method;
        QByteArray target;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray& name) const {
            for (const auto& [key, value] : headers) {
                if (key.compare(name, Qt::CaseInsensitive) == 0)
                    return value;
            }
            return {};
        }
    };

    // On a port of the system's choosing, or on `port` (a service that comes back where it was).
    explicit HttpTestServer(quint16 port = 0) {
        m_server.listen(QHostAddress::LocalHost, port);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
    }
    ~HttpTestServer() override {
        // Sockets still open are closed with the server; that is not the client's doing.
        for (QTcpSocket* socket : m_server.findChildren<QTcpSocket*>())
            QObject::disconnect(socket, nullptr, this, nullptr);
    }

    QUrl url(const QString& path = QStringLiteral("/")) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    quint16 port() const { return m_server.serverPort(); }

    // Scripts the reply to the next request (replies are used in order; the last one repeats).
    void enqueue(Reply reply) { m_replies.push_back(std::move(reply)); }
    // Answers each whole request by what it holds instead (a service that always fails on one
    // photo); the scripted replies are then not used.
    void setResponder(std::function<Reply(const Request&)> responder) {
        m_responder = std::move(responder);
    }
    static Reply json(int status, const QByteArray& reason, const QByteArray& body,
                      const QByteArray& contentType = "application/json") {
        Reply reply;
        reply.status = status;
        reply.reason = reason;
        reply.body = body;
        reply.headers = {{"Content-Type", contentType}};
        return reply;
    }

    // Sends the oldest held reply.
    void releaseOne() {
        if (m_held.empty())
            return;
        auto [socket, reply] = m_held.front();
        m_held.erase(m_held.begin());
        if (socket)
            send(socket, reply);
    }

    // Sends the held replies.
    void release() {
        auto held = std::exchange(m_held, {});
        for (auto& [socket, reply] : held) {
            if (socket)
                send(socket, reply);
        }
    }

    const QList<Request>& requests() const { return m_requests; }
    int connectionCount() const { return m_connections; }
    int heldCount() const { return static_cast<int>(m_held.size()); }
    bool isPaused() const { return !m_paused.empty(); }
    void resumeReading() {
        auto paused = std::exchange(m_paused, {});
        for (const auto& [socket, request] : paused) {
            if (socket) {
                socket->setProperty("resumed", true);
                onReadable(socket, *request);
            }
        }
    }
    int clientClosedCount() const { return m_clientClosed; }
    bool isListening() const { return m_server.isListening(); }
    // Connections open now, and the most that were open at once.
    int openConnections() const { return m_open; }
    int peakOpenConnections() const { return m_peakOpen; }

private:
    void accept() {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            ++m_connections;
            m_peakOpen = std::max(m_peakOpen, ++m_open);
            QObject::connect(socket, &QObject::destroyed, this, [this] { --m_open; });
            auto* state = new Request;
            // A small buffer, so that a paused connection pushes back on the client at once.
            socket->setReadBufferSize(64 * 1024);
            QObject::connect(socket, &QTcpSocket::readyRead, this,
                             [this, socket, state] { onReadable(socket, *state); });
            QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                if (!socket->property("closedByServer").toBool())
                    ++m_clientClosed;
                socket->deleteLater();
            });
            QObject::connect(socket, &QObject::destroyed, [state] { delete state; });
        }
    }

    const Reply& currentReply() const {
        static const Reply fallback;
        if (m_replies.empty())
            return fallback;
        const auto index = std::min<std::size_t>(m_requests.size(), m_replies.size() - 1);
        return m_replies[index];
    }

    void onReadable(QTcpSocket* socket, Request& request) {
        const Reply& reply = currentReply();
        if (reply.pauseAfterBytes >= 0 && request.raw.size() >= reply.pauseAfterBytes &&
            !socket->property("resumed").toBool()) {
            if (m_paused.empty() || m_paused.back().first != socket)
                m_paused.emplace_back(QPointer<QTcpSocket>(socket), &request);
            return;
        }
        request.raw += socket->readAll();
        if (reply.resetAfterBytes >= 0 && request.raw.size() >= reply.resetAfterBytes) {
            m_requests.append(request);
            socket->setProperty("closedByServer", true);
            socket->abort();
            socket->deleteLater();
            return;
        }
        const qsizetype headEnd = request.raw.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        if (request.method.isEmpty())
            parseHead(request, request.raw.left(headEnd));
        const qint64 length = request.header("Content-Length").toLongLong();
        if (request.raw.size() - headEnd - 4 < length)
            return;
        request.body = request.raw.mid(headEnd + 4, length);
        m_requests.append(request);
        if (m_responder) {
            send(socket, m_responder(request));
            return;
        }
        if (reply.hold) {
            m_held.emplace_back(QPointer<QTcpSocket>(socket), reply);
            return;
        }
        if (reply.delayMs > 0) {
            QTimer::singleShot(reply.delayMs, socket,
                               [socket = QPointer<QTcpSocket>(socket), reply] {
                                   if (socket)
                                       send(socket, reply);
                               });
            return;
        }
        send(socket, reply);
    }

    static void parseHead(Request& request, const QByteArray& head) {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append(std::pair<QByteArray, QByteArray>(
                    line.left(colon).trimmed(), line.mid(colon + 1).trimmed()));
        }
    }

    static void send(QTcpSocket* socket, const Reply& reply) {
        socket->setProperty("closedByServer", reply.raw.isEmpty() ? !reply.keepOpen : true);
        if (!reply.raw.isEmpty()) {
            socket->write(reply.raw);
            socket->disconnectFromHost();
            return;
        }
        QByteArray out =
            "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reply.reason + "\r\n";
        for (const auto& [name, value] : reply.headers)
            out += name + ": " + value + "\r\n";
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        if (!reply.keepOpen)
            out += "Connection: close\r\n";
        out += "\r\n" + reply.body;
        socket->write(out);
        if (!reply.keepOpen)
            socket->disconnectFromHost();
    }

    QTcpServer m_server;
    std::deque<Reply> m_replies;
    std::function<Reply(const Request&)> m_responder;
    QList<Request> m_requests;
    std::vector<std::pair<QPointer<QTcpSocket>, Reply>> m_held;
    std::vector<std::pair<QPointer<QTcpSocket>, Request*>> m_paused;
    int m_connections = 0;
    int m_clientClosed = 0;
    int m_open = 0;
    int m_peakOpen = 0;
};
