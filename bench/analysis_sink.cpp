// analysis-sink [--delay MS] [--port PORT]
//
// A loopback analysis service for benchmarks of the photos' road. Every request is read to the
// end of its body (Content-Length) and answered, MS milliseconds later (default 20), with 200
// and a small fixed analysis reply; each connection is closed after its answer. Serves any
// number of connections at once.
//
// Standard output, one line each, flushed at once; times are milliseconds on the monotonic
// clock (CLOCK_MONOTONIC, the clock of Python's time.monotonic()):
//   port PORT                      first, once listening
//   down TIME / up TIME            acknowledging the commands below
//   ...and at exit, its counts:
//   requests N                     requests answered
//   peak-in-progress N             most requests at once between their head and their answer
//   peak-connections N             most connections open at once
//   first-request TIME             head of the first request (- without one)
//   last-reply TIME                answer to the last one (- without one)
//   file COUNT NAME                per file name of the multipart upload ("-" when it had none)
//
// Commands on standard input, one per line:
//   down   stop listening: new connections are refused (those open are still answered)
//   up     listen again on the same port
//   quit   print the counts and exit (so do the end of input, SIGINT and SIGTERM)

#include <QCoreApplication>
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

const QByteArray replyBody =
    R"({"Species":"sardine","Fishes detected":4,"Good fishes":3,"Bad fishes":1,"Image":"",)"
    R"("input_image_url":null,"result_image_url":null})";

// How much of a body is searched for the file name: the form fields and the file's part
// header come first, the photo's bytes after them.
constexpr qsizetype fileNameSearchLimit = 64 * 1024;

double nowMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void printLine(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QByteArray timeText(double ms) {
    return QByteArray::number(ms, 'f', 3);
}

QByteArray headerValue(const QByteArray& head, const QByteArray& name) {
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

struct Counts {
    qint64 requests = 0;
    int inProgress = 0;
    int peakInProgress = 0;
    int connections = 0;
    int peakConnections = 0;
    double firstRequest = -1;
    double lastReply = -1;
    QMap<QByteArray, qint64> perFile;
};

// One connection: one request, its answer after the delay, then closed.
class Exchange : public QObject {
public:
    Exchange(QTcpSocket* socket, int delayMs, Counts& counts)
        : QObject(socket)
        , m_socket(socket)
        , m_delayMs(delayMs)
        , m_counts(counts) {
        ++m_counts.connections;
        m_counts.peakConnections = std::max(m_counts.peakConnections, m_counts.connections);
        connect(socket, &QTcpSocket::readyRead, this, &Exchange::read);
        connect(socket, &QTcpSocket::disconnected, this, &Exchange::closed);
    }

private:
    void read() {
        if (m_headEnd < 0) {
            m_buffer += m_socket->readAll();
            m_headEnd = m_buffer.indexOf("\r\n\r\n");
            if (m_headEnd < 0)
                return;
            const QByteArray head = m_buffer.left(m_headEnd);
            m_buffer.remove(0, m_headEnd + 4);
            if (m_counts.firstRequest < 0)
                m_counts.firstRequest = nowMs();
            ++m_counts.inProgress;
            m_counted = true;
            m_counts.peakInProgress = std::max(m_counts.peakInProgress, m_counts.inProgress);
            bool valid = false;
            m_length = headerValue(head, "content-length").toLongLong(&valid);
            if (!valid)
                m_length = 0;
            // curl asks before sending a larger body and waits a moment without the answer.
            if (headerValue(head, "expect").compare("100-continue", Qt::CaseInsensitive) == 0)
                m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            m_received = m_buffer.size();
        } else {
            const QByteArray more = m_socket->readAll();
            m_received += more.size();
            if (m_fileName.isNull() && m_buffer.size() < fileNameSearchLimit)
                m_buffer += more;
        }
        if (m_fileName.isNull())
            findFileName();
        if (m_received >= m_length && !m_answering) {
            m_answering = true;
            QTimer::singleShot(m_delayMs, Qt::PreciseTimer, this, &Exchange::answer);
        }
    }

    void findFileName() {
        const qsizetype at = m_buffer.indexOf("filename=\"");
        if (at < 0)
            return;
        const qsizetype start = at + 10;
        const qsizetype end = m_buffer.indexOf('"', start);
        if (end < 0)
            return;
        m_fileName = m_buffer.mid(start, end - start);
        m_buffer.clear();
    }

    void answer() {
        m_socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                        QByteArray::number(replyBody.size()) + "\r\nConnection: close\r\n\r\n" +
                        replyBody);
        m_socket->disconnectFromHost();
        ++m_counts.requests;
        ++m_counts.perFile[m_fileName.isEmpty() ? QByteArray("-") : m_fileName];
        m_counts.lastReply = nowMs();
        leave();
    }

    void leave() {
        if (m_counted) {
            --m_counts.inProgress;
            m_counted = false;
        }
    }

    void closed() {
        leave();
        --m_counts.connections;
        m_socket->deleteLater();
    }

    QTcpSocket* m_socket;
    int m_delayMs;
    Counts& m_counts;
    QByteArray m_buffer;
    qsizetype m_headEnd = -1;
    qint64 m_length = 0;
    qint64 m_received = 0;
    QByteArray m_fileName;
    bool m_counted = false;
    bool m_answering = false;
};

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

void printCounts(const Counts& counts) {
    printLine("requests " + QByteArray::number(counts.requests));
    printLine("peak-in-progress " + QByteArray::number(counts.peakInProgress));
    printLine("peak-connections " + QByteArray::number(counts.peakConnections));
    printLine("first-request " +
              (counts.firstRequest < 0 ? QByteArray("-") : timeText(counts.firstRequest)));
    printLine("last-reply " +
              (counts.lastReply < 0 ? QByteArray("-") : timeText(counts.lastReply)));
    for (auto file = counts.perFile.cbegin(); file != counts.perFile.cend(); ++file)
        printLine("file " + QByteArray::number(file.value()) + ' ' + file.key());
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    int delayMs = 20;
    quint16 port = 0;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const bool hasValue = i + 1 < arguments.size();
        if (arguments[i] == QStringLiteral("--delay") && hasValue) {
            delayMs = arguments[++i].toInt();
        } else if (arguments[i] == QStringLiteral("--port") && hasValue) {
            port = quint16(arguments[++i].toUInt());
        } else {
            std::fprintf(stderr, "usage: analysis-sink [--delay MS] [--port PORT]\n");
            return 2;
        }
    }

    Counts counts;
    QTcpServer server;
    // Connections are taken as they come, but a burst of clients can outrun the event loop.
    server.setListenBacklogSize(1024);
    if (!server.listen(QHostAddress::LocalHost, port)) {
        std::fprintf(stderr, "analysis-sink: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    port = server.serverPort();
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection())
            new Exchange(socket, delayMs, counts);
    });
    printLine("port " + QByteArray::number(port));

    QByteArray input;
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, &app, [&] {
        char chunk[256];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            commands.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        input.append(chunk, got);
        qsizetype end;
        while ((end = input.indexOf('\n')) >= 0) {
            const QByteArray command = input.left(end).trimmed();
            input.remove(0, end + 1);
            if (command == "down") {
                server.close();
                printLine("down " + timeText(nowMs()));
            } else if (command == "up") {
                if (server.isListening() || server.listen(QHostAddress::LocalHost, port))
                    printLine("up " + timeText(nowMs()));
                else
                    printLine("up-failed " + server.errorString().toUtf8());
            } else if (command == "quit") {
                QCoreApplication::quit();
            } else if (!command.isEmpty()) {
                printLine("unknown-command " + command);
            }
        }
    });

    // Counts are printed on the way out, also when the benchmark stops it with a signal.
    if (::pipe(signalPipe) != 0)
        return 1;
    QSocketNotifier stopRequests(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopRequests, &QSocketNotifier::activated, &app,
                     [] { QCoreApplication::quit(); });
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    const int status = QCoreApplication::exec();
    printCounts(counts);
    return status;
}
