// upload-sink [PORT]
// A loopback HTTP/1.1 sink for upload benchmarks: reads each request's body (Content-Length),
// discards it, and answers 200 with a small JSON object. Prints the port it listens on as its
// first line. Serves one connection at a time until it is terminated.

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

namespace {

const QByteArray replyBody =
    R"({"Species":"sardine","Fishes detected":0,"Good fishes":0,"Bad fishes":0,"Image":"",)"
    R"("input_image_url":null,"result_image_url":null})";

QByteArray headerValue(const QByteArray& head, const QByteArray& name) {
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

void serve(QTcpSocket& socket) {
    QByteArray head;
    qsizetype headEnd = -1;
    while ((headEnd = head.indexOf("\r\n\r\n")) < 0) {
        if (!socket.waitForReadyRead(30000))
            return;
        head += socket.readAll();
    }
    const QByteArray requestHead = head.left(headEnd);
    bool valid = false;
    const qint64 length = headerValue(requestHead, "content-length").toLongLong(&valid);
    if (!valid) {
        socket.write(
            "HTTP/1.1 411 Length Required\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket.waitForBytesWritten(5000);
        return;
    }
    // curl asks before sending a large body; without the answer it waits a second.
    if (headerValue(requestHead, "expect").compare("100-continue", Qt::CaseInsensitive) == 0) {
        socket.write("HTTP/1.1 100 Continue\r\n\r\n");
        socket.flush();
    }
    qint64 received = head.size() - (headEnd + 4);
    while (received < length) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(30000))
            return;
        received += socket.skip(socket.bytesAvailable());
    }
    std::fprintf(stderr, "upload-sink: %lld body bytes\n", static_cast<long long>(received));
    socket.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                 QByteArray::number(replyBody.size()) + "\r\nConnection: close\r\n\r\n" +
                 replyBody);
    socket.waitForBytesWritten(5000);
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(5000);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTcpServer server;
    const quint16 port = argc > 1 ? quint16(QByteArray(argv[1]).toUInt()) : 0;
    if (!server.listen(QHostAddress::LocalHost, port)) {
        std::fprintf(stderr, "upload-sink: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    std::printf("%u\n", server.serverPort());
    std::fflush(stdout);
    while (server.waitForNewConnection(-1)) {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            serve(*socket);
            delete socket;
        }
    }
    return 0;
}
