// The reference service as a real process on a loopback port, against clients that misbehave
// on the wire: some send a byte now and then, some connect and say nothing, some send a path or
// a header longer than the service reads. Meanwhile requests from well-behaved clients are
// answered, and the misbehaving connections are ended.

#include "support/running_reference_service.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

const QString email = QStringLiteral("operator@example.com");
const QString password = QStringLiteral("correct horse battery staple");
const QString samplePhoto = QStringLiteral(ZELBRIN_SOURCE_DIR "/samples/sardines_3good_1bad.jpg");

// Generous, as a check that the service answers at all on a shared and busy machine. Before
// requests had deadlines, such a request waited for minutes, or for ever.
constexpr int answerLimitMs = 10000;
// By then the service has ended a misbehaving connection, counted from when it connected.
constexpr int cutOffLimitMs = 30000;
// Slow clients send more often than httplib's read timeout (5 s), which alone never ends them.
constexpr int dribbleIntervalMs = 1000;
// Bounds every other wait on a connection.
constexpr int wireWaitMs = 15000;

// What came back on a connection, split into HTTP replies.
struct WireReplies {
    QList<int> statuses;
    QStringList heads;
    bool wellFormed = true;
};

WireReplies parseReplies(QByteArray bytes) {
    static const QRegularExpression statusLine(QStringLiteral("^HTTP/1\\.1 (\\d{3}) "));
    static const QRegularExpression contentLength(QStringLiteral("\\r\\ncontent-length: *(\\d+)"),
                                                  QRegularExpression::CaseInsensitiveOption);
    WireReplies replies;
    while (!bytes.isEmpty()) {
        const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
        const QString head = QString::fromLatin1(bytes.left(headEnd + 2));
        const auto status = statusLine.match(head);
        const auto length = contentLength.match(head);
        const qsizetype end =
            headEnd + 4 + (length.hasMatch() ? length.captured(1).toLongLong() : 0);
        if (headEnd < 0 || !status.hasMatch() || end > bytes.size()) {
            replies.wellFormed = false;
            break;
        }
        replies.statuses.append(status.captured(1).toInt());
        replies.heads.append(head);
        bytes.remove(0, end);
    }
    return replies;
}

// A raw client: connects, sends `atOnce`, then one byte of `dribble` per interval; it records
// what came back and when the service ended the connection.
class WireClient {
public:
    WireClient(quint16 port, QByteArray atOnce, QByteArray dribble)
        : m_atOnce(std::move(atOnce))
        , m_dribble(std::move(dribble)) {
        m_timer.setInterval(dribbleIntervalMs);
        QObject::connect(&m_socket, &QTcpSocket::connected, &m_socket, [this] {
            m_connected = true;
            m_socket.write(m_atOnce);
            if (!m_dribble.isEmpty())
                m_timer.start();
        });
        QObject::connect(&m_timer, &QTimer::timeout, &m_socket, [this] {
            if (m_sent < m_dribble.size() && m_socket.state() == QAbstractSocket::ConnectedState)
                m_socket.write(m_dribble.mid(m_sent++, 1));
        });
        QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket,
                         [this] { m_received += m_socket.readAll(); });
        const auto ended = [this] {
            if (m_endedAfterMs >= 0)
                return;
            m_endedAfterMs = m_since.elapsed();
            m_timer.stop();
            m_received += m_socket.readAll();
        };
        QObject::connect(&m_socket, &QTcpSocket::disconnected, &m_socket, ended);
        QObject::connect(&m_socket, &QTcpSocket::errorOccurred, &m_socket, ended);
        m_since.start();
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }
    ~WireClient() {
        QObject::disconnect(&m_socket, nullptr, nullptr, nullptr);
        m_socket.abort();
    }
    WireClient(const WireClient&) = delete;
    WireClient& operator=(const WireClient&) = delete;

    bool isOpen() const { return m_connected && m_endedAfterMs < 0; }
    bool hasEnded() const { return m_endedAfterMs >= 0; }
    qint64 endedAfterMs() const { return m_endedAfterMs; }
    qint64 openForMs() const { return m_since.elapsed(); }
    bool wasConnected() const { return m_connected; }
    const QByteArray& received() const { return m_received; }
    void send(const QByteArray& bytes) {
        if (m_socket.state() == QAbstractSocket::ConnectedState)
            m_socket.write(bytes);
    }

private:
    QByteArray m_atOnce;
    QByteArray m_dribble;
    QTimer m_timer;
    QTcpSocket m_socket;
    QElapsedTimer m_since;
    QByteArray m_received;
    qsizetype m_sent = 0;
    bool m_connected = false;
    qint64 m_endedAfterMs = -1;
};

bool allOf(const std::vector<std::unique_ptr<WireClient>>& clients,
           bool (WireClient::*property)() const) {
    for (const auto& client : clients) {
        if (!((*client).*property)())
            return false;
    }
    return true;
}

struct Answer {
    int status = 0;
    QByteArray body;
    qint64 elapsedMs = 0;
};

// A request as a well-behaved client sends it; the wait is bounded by the transfer timeout.
QNetworkRequest normalRequest(const QUrl& url) {
    QNetworkRequest request(url);
    request.setTransferTimeout(2 * cutOffLimitMs);
    // A kept-alive connection could be closed by the service for idleness just as the next
    // request goes out on it.
    request.setRawHeader("Connection", "close");
    return request;
}

Answer waitFor(QNetworkReply* reply, const QElapsedTimer& since) {
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    Answer answer;
    answer.elapsedMs = since.elapsed();
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    reply->deleteLater();
    return answer;
}

Answer signIn(QNetworkAccessManager& network, const RunningService& service) {
    QNetworkRequest request = normalRequest(service.url(QStringLiteral("/auth/login/")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    const QByteArray body = QJsonDocument(QJsonObject{{"email", email}, {"password", password}})
                                .toJson(QJsonDocument::Compact);
    QElapsedTimer since;
    since.start();
    return waitFor(network.post(request, body), since);
}

Answer uploadSample(QNetworkAccessManager& network, const RunningService& service,
                    const QString& token) {
    QFile photo(samplePhoto);
    if (!photo.open(QIODevice::ReadOnly))
        return {};
    auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    const QList<std::pair<QByteArray, QByteArray>> fields = {
        {"deviceModel", "S22"}, {"brand", "Samsung"}, {"test", "False"}, {"mlModel", "FISH"},
        {"part", "body"},       {"hour", "100"},      {"flash", "0"},    {"FishName", "sardine"}};
    for (const auto& [name, value] : fields) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       "form-data; name=\"" + name + "\"");
        part.setBody(value);
        form->append(part);
    }
    QHttpPart capture;
    capture.setHeader(QNetworkRequest::ContentDispositionHeader,
                      "form-data; name=\"capture\"; filename=\"photo.jpg\"");
    capture.setBody(photo.readAll());
    form->append(capture);
    QNetworkRequest request = normalRequest(service.url(QStringLiteral("/post/")));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QElapsedTimer since;
    since.start();
    QNetworkReply* reply = network.post(request, form);
    form->setParent(reply);
    return waitFor(reply, since);
}

QByteArray endlessHeaders() {
    return "POST /auth/login/ HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + QByteArray(4000, 'a');
}

QByteArray headersOfBody(int length) {
    return "POST /auth/login/ HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Content-Length: " +
           QByteArray::number(length) + "\r\n\r\n";
}

} // namespace

class TestReferenceServiceSlowClients : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;
    std::unique_ptr<RunningService> m_service;
    QNetworkAccessManager m_network;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_root.isValid());
        const QString data = m_root.filePath(QStringLiteral("data"));
        QProcess addAccount;
        addAccount.start(QStringLiteral(REFERENCE_SERVICE_PATH),
                         {QStringLiteral("--data"), data, QStringLiteral("add-account"), email});
        QVERIFY(addAccount.waitForStarted());
        addAccount.write(password.toUtf8() + '\n');
        addAccount.closeWriteChannel();
        QVERIFY(addAccount.waitForFinished(60000));
        QCOMPARE(addAccount.exitCode(), 0);
        // The defaults: what the client meets when the service is started without options.
        m_service = std::make_unique<RunningService>(data);
        QVERIFY(m_service->isListening());
    }

    void cleanupTestCase() {
        if (m_service) {
            const bool clean = m_service->stopCleanly();
            if (!clean)
                qWarning("service log:\n%s", m_service->log().constData());
            QVERIFY(clean);
        }
    }

    void normalRequestsAmongSlowClients_data() {
        QTest::addColumn<int>("slowHeaders");
        QTest::addColumn<int>("slowBodies");
        QTest::addColumn<int>("idle");
        QTest::newRow("headers a byte a second") << 8 << 0 << 0;
        QTest::newRow("bodies a byte a second") << 0 << 8 << 0;
        QTest::newRow("connected and silent") << 0 << 0 << 20;
        QTest::newRow("all of them") << 4 << 4 << 20;
    }

    // Slow and silent connections hold no more than their own worker, and only until their
    // deadline; a sign-in and an analysis are answered meanwhile.
    void normalRequestsAmongSlowClients() {
        QFETCH(int, slowHeaders);
        QFETCH(int, slowBodies);
        QFETCH(int, idle);
        std::vector<std::unique_ptr<WireClient>> clients;
        for (int i = 0; i < slowHeaders; ++i) {
            clients.push_back(
                std::make_unique<WireClient>(m_service->port(), QByteArray(), endlessHeaders()));
        }
        for (int i = 0; i < slowBodies; ++i) {
            clients.push_back(std::make_unique<WireClient>(m_service->port(), headersOfBody(1000),
                                                           QByteArray(1000, 'x')));
        }
        for (int i = 0; i < idle; ++i) {
            clients.push_back(
                std::make_unique<WireClient>(m_service->port(), QByteArray(), QByteArray()));
        }
        QTRY_VERIFY_WITH_TIMEOUT(allOf(clients, &WireClient::wasConnected), wireWaitMs);
        // Long enough for the slow ones to have begun their requests and taken workers.
        QTest::qWait(2 * dribbleIntervalMs);
        QVERIFY(allOf(clients, &WireClient::isOpen));

        for (int round = 0; round < 2; ++round) {
            const Answer login = signIn(m_network, *m_service);
            QCOMPARE(login.status, 200);
            QVERIFY2(login.elapsedMs < answerLimitMs, qPrintable(QString::number(login.elapsedMs)));
            const QString token = QJsonDocument::fromJson(login.body)["token"]["access"].toString();
            const Answer analysis = uploadSample(m_network, *m_service, token);
            QCOMPARE(analysis.status, 200);
            QCOMPARE(QJsonDocument::fromJson(analysis.body)["Good fishes"].toInt(-1), 3);
            QVERIFY2(analysis.elapsedMs < answerLimitMs,
                     qPrintable(QString::number(analysis.elapsedMs)));
        }

        QTRY_VERIFY_WITH_TIMEOUT(allOf(clients, &WireClient::hasEnded), cutOffLimitMs);
        for (const auto& client : clients) {
            QVERIFY(client->endedAfterMs() < cutOffLimitMs);
            // Nothing, or one reply saying the request took too long.
            const WireReplies replies = parseReplies(client->received());
            QVERIFY2(replies.wellFormed, client->received().constData());
            QVERIFY2(replies.statuses.size() <= 1, client->received().constData());
            if (!replies.statuses.isEmpty())
                QCOMPARE(replies.statuses.first(), 408);
        }
    }

    // The body's deadline grows with its declared length: 2 MiB arriving steadily over about
    // 15 s, longer than the headers' deadline, is read whole and answered by the handler.
    void steadyLargeBodyIsRead() {
        constexpr int chunk = 128 * 1024;
        constexpr int chunks = 16;
        const QByteArray head =
            "POST /post/ HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
            "application/octet-stream\r\nConnection: close\r\nContent-Length: " +
            QByteArray::number(chunk * chunks) + "\r\n\r\n";
        WireClient client(m_service->port(), head + QByteArray(chunk, 'x'), QByteArray());
        QTRY_VERIFY_WITH_TIMEOUT(client.wasConnected(), wireWaitMs);
        for (int sent = 1; sent < chunks && !client.hasEnded(); ++sent) {
            QTest::qWait(dribbleIntervalMs);
            client.send(QByteArray(chunk, 'x'));
        }
        QTRY_VERIFY_WITH_TIMEOUT(client.hasEnded(), cutOffLimitMs);
        const WireReplies replies = parseReplies(client.received());
        QVERIFY2(replies.wellFormed, client.received().constData());
        // The handler's own refusal of an upload without a token: the body was all read.
        QCOMPARE(replies.statuses, QList<int>{401});
    }

    // A kept-alive connection that stays silent after its reply is closed by the service.
    void idleKeptAliveConnectionIsClosed() {
        const QByteArray request =
            "POST /post/ HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
        WireClient client(m_service->port(), request, QByteArray());
        QTRY_VERIFY_WITH_TIMEOUT(!client.received().isEmpty() || client.hasEnded(), wireWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(client.hasEnded(), cutOffLimitMs);
        const WireReplies replies = parseReplies(client.received());
        QCOMPARE(replies.statuses, QList<int>{401});
        QVERIFY2(replies.heads.first().contains(QStringLiteral("Keep-Alive: timeout=5")),
                 qPrintable(replies.heads.first()));
    }

    void oversizedRequestGetsOneReply_data() {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("rest"); // sent once the reply has come
        QTest::addColumn<int>("status");

        const QByteArray longPath = '/' + QByteArray(9000, 'a');
        const QByteArray longHeader = "X-Big: " + QByteArray(9000, 'a') + "\r\n";
        QTest::newRow("path over the limit")
            << "GET " + longPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
            << QByteArray() << 414;
        // Lines of the body would otherwise be read as requests of their own.
        QTest::newRow("path over the limit, then the body")
            << "POST " + longPath +
                   " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n"
                   "Content-Length: 9\r\n\r\n"
            << QByteArray("a=1\r\n\r\nb") << 414;
        QTest::newRow("header over the limit, then more headers")
            << "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + longHeader
            << QByteArray("Accept: */*\r\n\r\n") << 400;
        QTest::newRow("header over the limit, then the body")
            << "POST /auth/login/ HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 9\r\n" + longHeader
            << QByteArray("\r\na=1\r\n\r\nb") << 400;
    }

    // One reply, then the connection ends: what follows a request that was not read whole is
    // not the start of another.
    void oversizedRequestGetsOneReply() {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, rest);
        QFETCH(int, status);
        WireClient client(m_service->port(), first, QByteArray());
        QTRY_VERIFY_WITH_TIMEOUT(!client.received().isEmpty() || client.hasEnded(), wireWaitMs);
        client.send(rest);
        QTRY_VERIFY_WITH_TIMEOUT(client.hasEnded(), wireWaitMs);
        const WireReplies replies = parseReplies(client.received());
        QVERIFY2(replies.wellFormed, client.received().constData());
        QCOMPARE(replies.statuses, QList<int>{status});
        QVERIFY2(replies.heads.first().contains(QStringLiteral("\r\nConnection: close\r\n")),
                 qPrintable(replies.heads.first()));
    }
};

QTEST_MAIN(TestReferenceServiceSlowClients)
#include "test_reference_service_slow_clients.moc"
