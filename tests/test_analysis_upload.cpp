/*
 * Tests sendAnalysisUpload against CaptureServer, a loopback HTTP server that records every raw
 * request and answers with a canned reply. The upload's multipart body is compared byte for byte
 * with one built by expectedBody from the layout rules, and further tests cover the boundary, the
 * authorization header, the reply's status, headers and body, refusals before anything is sent,
 * broken connections, the reply size limit and how the settings set it. Each test run gets a fresh
 * temporary folder from init and writes its photo there; runTask drives a returned task to its
 * result or lets its exception through. The last test checks that MultipartBodyDevice can be read
 * again from any position.
 */
#include "core/errors.h"
#include "core/native_path.h"
#include "net/analysis_upload.h"
#include "net/multipart_body_device.h"
#include "net/upload_error.h"
#include "support/awkward_file_names.h"
#include "support/closed_port.h"
#include "support/hostile_http_server.h"
#include "support/run_task.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include <memory>
#include <optional>

namespace {

// One request as it arrived on the wire.
struct CapturedRequest {
    // The request line without its trailing CR, for example "POST /post/ HTTP/1.1".
    QByteArray requestLine;
    // Headers are kept as received, in order and repeated, so a header sent twice stays visible.
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Header names match case-insensitively; values come back in arrival order.
    QList<QByteArray> values(const QByteArray& name) const {
        QList<QByteArray> found;
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                found << value;
        }
        return found;
    }
    // Exactly one occurrence is required; otherwise a marker comes back that equals no expected
    // value, so a missing or repeated header makes the comparison fail.
    QByteArray value(const QByteArray& name) const {
        const auto found = values(name);
        return found.size() == 1 ? found.first() : QByteArray("<missing or repeated>");
    }
    // The boundary as this request announced it.
    QByteArray boundary() const {
        // The boundary must follow this exact prefix; for "multipart/form-data; boundary=abc" the
        // result is "abc", for any other content type it is empty.
        const QByteArray prefix = "multipart/form-data; boundary=";
        const QByteArray type = value("content-type");
        return type.startsWith(prefix) ? type.mid(prefix.size()) : QByteArray();
    }
};

// Content-Length is computed from the body, and each extra header must end in CRLF; httpReply(200,
// "OK") gives "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n".
QByteArray httpReply(int status, const QByteArray& reason, const QByteArray& extraHeaders = {},
                     const QByteArray& body = {}) {
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n" + extraHeaders +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// A loopback HTTP/1.1 server that records the raw requests it receives and answers each one with
// a canned reply. It keeps connections open (keep-alive), so a client that reused a connection
// or left one open would show.
class CaptureServer : public QObject {
public:
    // The modes let a test break the exchange at a chosen point.
    enum class Mode {
        Answer,         // read the whole request, then reply
        ResetInBody,    // reset the connection once part of the body has arrived
        ReplyAtOnce,    // reply to the first bytes, whatever they are
        AnswerAndClose, // read the whole request, reply, close the connection
    };

    // Listens on a free loopback port chosen by the system; if listening fails, qFatal ends the
    // whole test run.
    explicit CaptureServer(QByteArray reply = httpReply(200, "OK"), Mode mode = Mode::Answer)
        : m_reply(std::move(reply))
        , m_mode(mode) {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
        if (!m_server.listen(QHostAddress::LocalHost))
            qFatal("the test server cannot listen");
    }

    // The scheme can be changed, so an https address can be pointed at this plain HTTP server.
    QUrl url(const QString& scheme = QStringLiteral("http")) const {
        return QUrl(
            QStringLiteral("%1://127.0.0.1:%2/post/").arg(scheme).arg(m_server.serverPort()));
    }

    // Every fully received request, in arrival order.
    QList<CapturedRequest> requests;
    // QPointer turns into null when a socket is deleted, and allConnectionsClosed counts such an
    // entry as closed.
    QList<QPointer<QTcpSocket>> connections;

    // With no connections at all this is true as well.
    bool allConnectionsClosed() const {
        for (const auto& socket : connections) {
            if (socket && socket->state() != QAbstractSocket::UnconnectedState)
                return false;
        }
        return true;
    }

private:
    // Takes every pending connection, since one newConnection signal can stand for several.
    void accept() {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connections << socket;
            QObject::connect(socket, &QTcpSocket::readyRead, this,
                             [this, socket] { read(socket); });
        }
    }

    void read(QTcpSocket* socket) {
        // Each socket has its own buffer, which grows across readyRead signals until a whole
        // request has arrived.
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        // ReplyAtOnce writes the reply for every chunk read, without parsing, which is how a TLS
        // handshake sent to this plain server gets an answer it cannot use.
        if (m_mode == Mode::ReplyAtOnce) {
            socket->write(m_reply);
            return;
        }
        // The loop handles several requests waiting in one buffer on a kept-alive connection.
        while (true) {
            const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            CapturedRequest request;
            // Splitting on LF leaves a CR on every line but the last, which ended where the blank
            // line began, so only the others are chopped.
            const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
            request.requestLine = lines.first().chopped(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = i + 1 < lines.size() ? lines[i].chopped(1) : lines[i];
                const qsizetype colon = line.indexOf(": ");
                request.headers.append({line.left(colon), line.mid(colon + 2)});
            }
            // A missing or repeated Content-Length gives the marker text, which converts to 0, so
            // the request is taken as having no body.
            const qint64 length = request.value("content-length").toLongLong();
            // ResetInBody resets as soon as any byte after the head has arrived, so nothing of
            // that request is recorded.
            if (m_mode == Mode::ResetInBody && buffer.size() > headEnd + 4) {
                reset(socket);
                return;
            }
            // Waits for more data until the whole declared body is in the buffer.
            if (buffer.size() < headEnd + 4 + length)
                return;
            request.body = buffer.mid(headEnd + 4, length);
            // Removing the request puts any next one at the front of the buffer.
            buffer.remove(0, headEnd + 4 + length);
            requests << request;
            socket->write(m_reply);
            // disconnectFromHost waits until the written reply has gone out before closing.
            if (m_mode == Mode::AnswerAndClose)
                socket->disconnectFromHost();
        }
    }

    // SO_LINGER with a zero time makes abort end the connection with a reset, which the client
    // sees as "reset" rather than an orderly close.
    static void reset(QTcpSocket* socket) {
        // A zero linger time makes closing send a reset instead of an orderly end.
        struct linger immediately {};
        immediately.l_onoff = 1;
        immediately.l_linger = 0;
        ::setsockopt(socket->socketDescriptor(), SOL_SOCKET, SO_LINGER,
                     reinterpret_cast<const char*>(&immediately), sizeof immediately);
        socket->abort();
    }

    QTcpServer m_server;
    QByteArray m_reply;
    Mode m_mode;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

// The body the service expects, written out from the layout rules (not from the code under test).
struct ExpectedField {
    QByteArray name;
    QByteArray value;
    // When set, the part carries the text/plain UTF-8 and binary transfer headers after its
    // disposition line.
    bool withCharset;
};

// Builds each part as a boundary line, lowercase headers, a blank line and the value, each line
// ending in CRLF, with the file part named capture last and the closing boundary ending in "--";
// for boundary B and one plain field a=1 the body starts "--B\r\ncontent-disposition: form-data;
// name=\"a\"\r\n\r\n1\r\n".
QByteArray expectedBody(const QByteArray& boundary, const QList<ExpectedField>& fields,
                        const QByteArray& fileName, const QByteArray& fileBytes) {
    QByteArray body;
    for (const auto& field : fields) {
        body += "--" + boundary + "\r\n";
        body += "content-disposition: form-data; name=\"" + field.name + "\"";
        if (field.withCharset) {
            body += "\r\ncontent-type: text/plain; charset=utf-8";
            body += "\r\ncontent-transfer-encoding: binary";
        }
        body += "\r\n\r\n" + field.value + "\r\n";
    }
    body += "--" + boundary + "\r\n";
    body += "content-type: application/octet-stream\r\n";
    body += "content-disposition: form-data; name=\"capture\"; filename=\"" + fileName + "\"";
    body += "\r\n\r\n" + fileBytes + "\r\n";
    body += "--" + boundary + "--\r\n";
    return body;
}

// The three values are the model, the part and the fish name, in the order bodyIsExactlyTheLayout
// passes them.
const AnalysisSelection sardine{QStringLiteral("FISH"), QStringLiteral("body"),
                                QStringLiteral("sardine")};
const AnalysisSelection prawn{QStringLiteral("prawn"), QStringLiteral("body"),
                              QStringLiteral("white prawn")};

// Bytes that look like multipart syntax, so a body that mangled content would show.
QByteArray photoBytes(int size) {
    // Every seventh step adds eight bytes of CRLF, "--", CRLF, a quote and a NUL; other steps add
    // one byte from i*37; photoBytes(10) is those eight bytes, then char(37) and char(74).
    QByteArray bytes;
    for (int i = 0; bytes.size() < size; ++i)
        bytes += (i % 7 == 0) ? QByteArray("\r\n--\r\n\"\0", 8) : QByteArray(1, char(i * 37));
    bytes.truncate(size);
    return bytes;
}

// The kind and description of the UploadError the task fails with, if it fails with one.
std::optional<std::pair<UploadError::Kind, QString>>
uploadErrorOf(QCoro::Task<AnalysisReply> task) {
    // Other exceptions pass through; a task that succeeds gives nullopt.
    try {
        runTask(std::move(task));
    } catch (const UploadError& error) {
        return std::make_pair(error.kind(), error.description());
    }
    return std::nullopt;
}

// Sends with a fixed token and the sardine selection unless a test gives others.
AnalysisReply upload(const QUrl& url, const QString& path, const QString& token = "token-1",
                     const AnalysisSelection& selection = sardine) {
    return runTask(sendAnalysisUpload(url, token, selection, path));
}

} // namespace

class TestAnalysisUpload : public QObject {
    Q_OBJECT
private:
    // Recreated by init before each test run, so no file is left over from an earlier run.
    std::unique_ptr<QTemporaryDir> m_dir;

    QString writeFile(const QString& name, const QByteArray& content) {
        const QString path = m_dir->filePath(name);
        QFile file(path);
        // A failed open or a short write ends the whole run, since every test that follows depends
        // on its file.
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write the test file");
        return path;
    }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void bodyIsExactlyTheLayout_data() {
        QTest::addColumn<QString>("mlModel");
        QTest::addColumn<QString>("fishName");
        QTest::addColumn<QByteArray>("fishNameBytes");
        QTest::addColumn<bool>("fishNameWithCharset");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("fileNameBytes");
        QTest::addColumn<QByteArray>("content");

        // The rows show that a quote in the file name becomes %22 and CRLF, a lone CR and a lone
        // LF each become %0D%0A, that non-ASCII names go as UTF-8 bytes, and that FishName gets
        // the charset headers only when empty or non-ASCII.
        QTest::newRow("sardine") << "FISH"
                                 << "sardine" << QByteArray("sardine") << false << "shot_01.jpg"
                                 << QByteArray("shot_01.jpg") << photoBytes(5000);
        QTest::newRow("prawn") << "prawn"
                               << "white prawn" << QByteArray("white prawn") << false << "prawn.png"
                               << QByteArray("prawn.png") << photoBytes(777);
        QTest::newRow("quote and line breaks in the file name")
            << "FISH"
            << "sardine" << QByteArray("sardine") << false << "say \"hi\"\r\nthen\rand\n.jpg"
            << QByteArray("say %22hi%22%0D%0Athen%0D%0Aand%0D%0A.jpg") << photoBytes(100);
        QTest::newRow("empty file") << "FISH"
                                    << "sardine" << QByteArray("sardine") << false << "empty.jpg"
                                    << QByteArray("empty.jpg") << QByteArray();
        QTest::newRow("non-ASCII file name")
            << "FISH"
            << "sardine" << QByteArray("sardine") << false
            << QString::fromUtf8("sardina-\xc3\xb1-\xe9\xad\x9a.jpg")
            << QByteArray("sardina-\xc3\xb1-\xe9\xad\x9a.jpg") << photoBytes(64);
        QTest::newRow("empty value gets the charset headers")
            << "FISH"
            << "" << QByteArray() << true << "a.jpg" << QByteArray("a.jpg") << photoBytes(10);
        QTest::newRow("non-ASCII value gets the charset headers")
            << "FISH" << QString::fromUtf8("dorada \xc3\xb1") << QByteArray("dorada \xc3\xb1")
            << true << "a.jpg" << QByteArray("a.jpg") << photoBytes(10);
    }

    void bodyIsExactlyTheLayout() {
        QFETCH(QString, mlModel);
        QFETCH(QString, fishName);
        QFETCH(QByteArray, fishNameBytes);
        QFETCH(bool, fishNameWithCharset);
        QFETCH(QString, fileName);
        QFETCH(QByteArray, fileNameBytes);
        QFETCH(QByteArray, content);

        CaptureServer server;
        const QString path = writeFile(fileName, content);
        const AnalysisReply reply =
            upload(server.url(), path, QStringLiteral("token-1"),
                   AnalysisSelection{mlModel, QStringLiteral("body"), fishName});
        QCOMPARE(reply.statusCode, 200);

        QCOMPARE(server.requests.size(), 1);
        const CapturedRequest& request = server.requests.first();
        // The request targets the path of the server address, /post/.
        QCOMPARE(request.requestLine, QByteArray("POST /post/ HTTP/1.1"));
        // The length is declared up front and no chunked encoding is used, so the body's size is
        // known before it is sent.
        QCOMPARE(request.value("content-length"), QByteArray::number(request.body.size()));
        QVERIFY(request.values("transfer-encoding").isEmpty());
        const QByteArray boundary = request.boundary();
        // Seventy characters, the nineteen-character fixed prefix and the 51 characters of the
        // pattern in eachRequestHasItsOwnBoundaryAndConnection, is the most a multipart boundary
        // may have.
        QCOMPARE(boundary.size(), 70);

        // The first seven fields and their values are the same for every row; only mlModel and
        // FishName come from the row.
        const QList<ExpectedField> fields = {
            {"deviceModel", "S22", false}, {"brand", "Samsung", false},
            {"test", "False", false},      {"mlModel", mlModel.toUtf8(), false},
            {"part", "body", false},       {"hour", "100", false},
            {"flash", "0", false},         {"FishName", fishNameBytes, fishNameWithCharset},
        };
        // The announced boundary is used to build the expected body, so only its randomness
        // escapes the byte-for-byte comparison.
        QCOMPARE(request.body, expectedBody(boundary, fields, fileNameBytes, content));
    }

    // A file whose name is not UTF-8 is read by its bytes; the form names it by the readable
    // text of those bytes, escaped like any other name.
    void fileNamedInBytesThatAreNotUtf8IsSent_data() {
        // Each row gives a name as raw bytes, the readable text of those bytes, and how the form
        // should name the file.
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("readable");
        QTest::addColumn<QByteArray>("formName");
        for (const AwkwardName& name : awkwardNames())
            QTest::newRow(name.row) << name.bytes << name.readable << name.formName;
    }

    void fileNamedInBytesThatAreNotUtf8IsSent() {
        // On systems whose file names are Unicode, a name cannot hold bytes that are not UTF-8, so
        // the test has nothing to check.
        if (!kNamesAreBytes)
            QSKIP("file names are Unicode on this system");
        QFETCH(QByteArray, name);
        QFETCH(QString, readable);
        QFETCH(QByteArray, formName);
        const QByteArray content = photoBytes(3000);
        QVERIFY(writeNamedFile(m_dir->path(), name, content));
        // The path is built from the raw bytes, so the file is found by the name it was written
        // under.
        const QString path = NativePath::fromBytes(QFile::encodeName(m_dir->path()) + '/' + name);

        CaptureServer server;
        QCOMPARE(upload(server.url(), path).statusCode, 200);
        QCOMPARE(server.requests.size(), 1);
        const CapturedRequest& request = server.requests.first();
        const QList<ExpectedField> fields = {
            {"deviceModel", "S22", false}, {"brand", "Samsung", false},    {"test", "False", false},
            {"mlModel", "FISH", false},    {"part", "body", false},        {"hour", "100", false},
            {"flash", "0", false},         {"FishName", "sardine", false},
        };
        QCOMPARE(request.body, expectedBody(request.boundary(), fields, formName, content));

        // Gone by the next try: said so in words a person can read.
        QVERIFY(removeNamedFile(m_dir->path(), name));
        // An empty token is enough here, since the request must fail on the missing file before
        // anything is sent.
        const QString error = failureOf(sendAnalysisUpload(server.url(), {}, sardine, path));
        QVERIFY2(
            error.contains(
                QStringLiteral("the file \"%1/%2\" does not exist").arg(m_dir->path(), readable)),
            qPrintable(error));
        // Still one request: the failed try did not reach the server.
        QCOMPARE(server.requests.size(), 1);
    }

    void eachRequestHasItsOwnBoundaryAndConnection() {
        CaptureServer server;
        const QString path = writeFile(QStringLiteral("a.jpg"), photoBytes(300));
        upload(server.url(), path);
        upload(server.url(), path);

        QCOMPARE(server.requests.size(), 2);
        // A fixed prefix followed by 51 characters from the allowed set, anchored at both ends.
        const QRegularExpression form(QStringLiteral("^zelbrin-app-upload-[-+_.0-9A-Za-z]{51}$"));
        for (const auto& request : server.requests)
            QVERIFY2(form.match(QString::fromLatin1(request.boundary())).hasMatch(),
                     request.boundary().constData());
        QVERIFY(server.requests[0].boundary() != server.requests[1].boundary());

        // The server keeps connections open; the client must not reuse them, and closes them.
        QCOMPARE(server.connections.size(), 2);
        // QTRY_VERIFY polls while the event loop runs, for up to five seconds, since closing
        // happens after the reply has come back.
        QTRY_VERIFY(server.allConnectionsClosed());
    }

    void authorizationHeader_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("token") << "eyJ0eXAi.eyJzdWIi.c2lnbmF0dXJl"
                               << QByteArray("Bearer eyJ0eXAi.eyJzdWIi.c2lnbmF0dXJl");
        // An empty token still sends "Bearer " with its trailing space.
        QTest::newRow("empty token") << "" << QByteArray("Bearer ");
    }

    void authorizationHeader() {
        QFETCH(QString, token);
        QFETCH(QByteArray, header);
        CaptureServer server;
        upload(server.url(), writeFile(QStringLiteral("a.jpg"), "x"), token);
        QCOMPARE(server.requests.size(), 1);
        QCOMPARE(server.requests.first().value("authorization"), header);
    }

    void tokenWithLineBreakIsNeverSent() {
        CaptureServer server;
        const QString error =
            failureOf(sendAnalysisUpload(server.url(), QStringLiteral("secret\r\nX-Injected: 1"),
                                         sardine, writeFile(QStringLiteral("a.jpg"), "x")));
        QVERIFY(error.contains(QStringLiteral("token")));
        // The error names the token but never repeats its text.
        QVERIFY(!error.contains(QStringLiteral("secret")));
        // The short wait gives a connection, had one been made, time to reach the server before
        // checking that none arrived.
        QTest::qWait(50);
        QVERIFY(server.connections.isEmpty());
    }

    void replyComesBack_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reason");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("returnedBody");
        const QByteArray json = R"({"Species":"sardine","Fishes detected":3})";
        // Only a 200 reply returns its body; 403, 500, 201 and 302 keep their status and reason
        // with an empty body, and the 302 is not followed to its Location.
        QTest::newRow("200") << 200 << QByteArray("OK") << json << json;
        QTest::newRow("403") << 403 << QByteArray("Forbidden") << QByteArray("nothing found")
                             << QByteArray();
        QTest::newRow("500 with its own reason")
            << 500 << QByteArray("Model Fell Over") << QByteArray("trace...") << QByteArray();
        QTest::newRow("201") << 201 << QByteArray("Created") << json << QByteArray();
        QTest::newRow("302 is not followed")
            << 302 << QByteArray("Found") << QByteArray() << QByteArray();
    }

    void replyComesBack() {
        QFETCH(int, status);
        QFETCH(QByteArray, reason);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, returnedBody);
        // X-Trace and Set-Cookie come twice each, to check that repeated reply headers are joined
        // in order.
        CaptureServer server(httpReply(status, reason,
                                       "X-Trace: first\r\nServer: fish-sink\r\nX-Trace: second\r\n"
                                       "Set-Cookie: a=1\r\nSet-Cookie: b=2\r\n"
                                       "Location: http://127.0.0.1:9/elsewhere/\r\n",
                                       body));
        const AnalysisReply reply = upload(server.url(), writeFile(QStringLiteral("a.jpg"), "x"));

        QCOMPARE(reply.statusCode, status);
        QCOMPARE(reply.reasonPhrase, QString::fromLatin1(reason));
        QCOMPARE(reply.body, returnedBody);
        // Names are lowered so the checks do not depend on the case the reply headers are stored
        // in.
        QHash<QByteArray, QByteArray> headers;
        for (const auto& [name, value] : reply.headers)
            headers.insert(name.toLower(), value);
        QCOMPARE(headers.value("x-trace"), QByteArray("first, second"));
        QCOMPARE(headers.value("server"), QByteArray("fish-sink"));
        QCOMPARE(headers.value("set-cookie"), QByteArray("a=1, b=2"));
        // Content-Length reports the size the server sent, also in the rows whose body is not
        // returned.
        QCOMPARE(headers.value("content-length"), QByteArray::number(body.size()));
        QCOMPARE(server.requests.size(), 1);
        QTRY_VERIFY(server.allConnectionsClosed());
    }

    void unusableFileFailsBeforeAnythingIsSent_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing.jpg"
                                 << "does not exist";
        // A folder at the path is refused as not a regular file.
        QTest::newRow("folder") << "folder"
                                << "not a regular file";
    }

    void unusableFileFailsBeforeAnythingIsSent() {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        // The folder exists in every row; for the missing row, missing.jpg is simply never
        // created.
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
        CaptureServer server;
        const QString path = m_dir->filePath(name);
        const QString error = failureOf(sendAnalysisUpload(server.url(), {}, sardine, path));
        // The error names both the reason and the path the caller gave.
        QVERIFY2(error.contains(reason) && error.contains(path), qPrintable(error));
        QTest::qWait(50);
        QVERIFY(server.connections.isEmpty());
    }

    void connectionFailures_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("reason");
        QTest::newRow("reset while the body is sent")
            << int(CaptureServer::Mode::ResetInBody) << "http" << QByteArray() << "reset";
        QTest::newRow("200 body cut short")
            << int(CaptureServer::Mode::AnswerAndClose) << "http"
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"")
            << "closed or reset the connection before the reply was complete";
        QTest::newRow("https to a server that does not speak TLS")
            << int(CaptureServer::Mode::ReplyAtOnce) << "https" << httpReply(200, "OK") << "SSL";
    }

    void connectionFailures() {
        QFETCH(int, mode);
        QFETCH(QString, scheme);
        QFETCH(QByteArray, reply);
        QFETCH(QString, reason);
        // The mode travels as an int and is cast back to the server's enum here.
        CaptureServer server(reply, CaptureServer::Mode(mode));
        // A 256 KiB photo makes the body span many reads, so the reset lands while it is still
        // being sent.
        const QString path = writeFile(QStringLiteral("a.jpg"), photoBytes(256 * 1024));
        const QString error = failureOf(sendAnalysisUpload(server.url(scheme), {}, sardine, path));
        // Each connection error starts with the same lead naming the address, whatever went wrong.
        QVERIFY2(
            error.startsWith(
                QStringLiteral("the upload to %1 failed: ").arg(server.url(scheme).toString())),
            qPrintable(error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        // The reset row records no request, the cut-short row records one, so at most one is
        // allowed.
        QVERIFY(server.requests.size() <= 1);
        QTRY_VERIFY(server.allConnectionsClosed());
    }

    void addressMustBeHttp_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("file") << "file:///tmp/post/";
        // An address without a scheme and an empty one are refused like a file address.
        QTest::newRow("no scheme") << "127.0.0.1:8000/post/";
        QTest::newRow("empty") << "";
    }

    void addressMustBeHttp() {
        QFETCH(QString, address);
        const QString error = failureOf(sendAnalysisUpload(
            QUrl(address), {}, sardine, writeFile(QStringLiteral("a.jpg"), "x")));
        QVERIFY2(error.contains(QStringLiteral("is not an http or https address")),
                 qPrintable(error));
    }

    void connectionRefused() {
        const quint16 port = closedLoopbackPort();
        // A port of 0 means no closed port was found, and the test cannot go on without one.
        QVERIFY(port != 0);
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/post/").arg(port));
        const QString error = failureOf(
            sendAnalysisUpload(url, {}, sardine, writeFile(QStringLiteral("a.jpg"), "x")));
        QVERIFY2(error.contains(QStringLiteral("refused")), qPrintable(error));
    }

    void fileChangingSizeWhileSentFails_data() {
        QTest::addColumn<qint64>("newSize");
        QTest::newRow("grows") << qint64(6000);
        QTest::newRow("shrinks") << qint64(2000);
        QTest::newRow("empty file grows") << qint64(1);
    }

    void fileChangingSizeWhileSentFails() {
        QFETCH(qint64, newSize);
        // Files start at 4000 bytes, except the empty-file row, which starts at 0 and grows to 1.
        const qint64 oldSize = newSize == 1 ? 0 : 4000;
        CaptureServer server;
        const QString path = writeFile(QStringLiteral("growing.jpg"), photoBytes(int(oldSize)));

        // The request has started (the file is measured) but no body byte has been read yet:
        // that takes the event loop, which only runs inside waitFor.
        auto task = sendAnalysisUpload(server.url(), {}, sardine, path);
        // Changing the size after the measurement but before the first read makes the declared
        // length wrong.
        QVERIFY(QFile::resize(path, newSize));

        const QString error = failureOf(std::move(task));
        // The error gives the size declared at the start, 4000 or 0, not the new one.
        QVERIFY2(error.contains(QStringLiteral("changed size while it was being sent: declared %1 "
                                               "bytes")
                                    .arg(oldSize)),
                 qPrintable(error));
        QVERIFY(error.contains(path));
        // No request with a body that disagrees with its declared length was completed, and the
        // connection it was started on is closed.
        QVERIFY(server.requests.isEmpty());
        QTRY_VERIFY(server.allConnectionsClosed());
    }

    // A 200 reply over the limit ends the request as soon as that is known, as the service's
    // failure, and the process never holds much more than the limit.
    void oversizedReplyEndsAtTheLimit_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<qint64>("streamed");
        using Mode = HostileHttpServer::Mode;
        // The streamed column sets how much the server sends for the modes that use it.
        QTest::newRow("endless chunked body") << int(Mode::EndlessBody) << qint64(0);
        QTest::newRow("1 GB body declared")
            << int(Mode::StreamedBody) << qint64(1024) * 1024 * 1024;
        QTest::newRow("1 GB body streamed until close")
            << int(Mode::StreamedUntilClose) << qint64(1024) * 1024 * 1024;
        QTest::newRow("a terabyte declared") << int(Mode::HugeContentLength) << qint64(0);
    }

    void oversizedReplyEndsAtTheLimit() {
        QFETCH(int, mode);
        QFETCH(qint64, streamed);
        // The default is 64 MiB; checking it keeps the "64 MB" error text below in step with the
        // value used.
        const qint64 limit = DeploymentSettings().maxAnalysisReplyBytes;
        QCOMPARE(limit, qint64(64) * 1024 * 1024);
        HostileHttpServer server(HostileHttpServer::Mode(mode), streamed);
        const QString path = writeFile(QStringLiteral("a.jpg"), photoBytes(4000));
        // Memory in use is taken before the upload, so verifyMemoryStayedBounded can measure what
        // the upload added.
        const qint64 before = residentBytes();

        const auto error = uploadErrorOf(sendAnalysisUpload(server.url(QStringLiteral("/post/")),
                                                            QStringLiteral("token-1"), sardine,
                                                            path, defaultStallLimit, limit));

        QVERIFY(error);
        // Not worth sending again: the same photo would bring the same reply.
        QCOMPARE(error->first, UploadError::Kind::ReplyTooLarge);
        QVERIFY2(error->second.contains(QStringLiteral("the reply is larger than 64 MB")),
                 qPrintable(error->second));
        // One request: a reply that is too large is not sent again.
        QCOMPARE(server.requestCount(), 1);
        // The client closed the connection; the server did not run out of reply.
        QTRY_COMPARE(server.openConnections(), 0);
        QCOMPARE(server.clientClosedCount(), 1);
        // Under the limit plus 64 MiB, for example under 128 MiB for the default, so the client
        // stopped reading soon after it passed the limit.
        QVERIFY2(server.bytesSent() < limit + 64 * 1024 * 1024,
                 qPrintable(QString::number(server.bytesSent())));
        verifyMemoryStayedBounded(limit, before);
    }

    // The settings give the limit in whole megabytes; anything else keeps the default.
    void replyLimitFromTheSettings_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<qint64>("bytes");
        // mb is 64 bits so that 4096 * mb, 4294967296, does not overflow an int.
        const qint64 mb = 1024 * 1024;
        QTest::newRow("absent") << QByteArray() << 64 * mb;
        // Whole numbers from 1 to 4096 are taken as megabytes; 0, 4097, negative, fractional and
        // non-numeric values keep the 64 MiB default.
        QTest::newRow("8") << QByteArray("maxAnalysisReplyMegabytes=8") << 8 * mb;
        QTest::newRow("1") << QByteArray("maxAnalysisReplyMegabytes=1") << mb;
        QTest::newRow("4096") << QByteArray("maxAnalysisReplyMegabytes=4096") << 4096 * mb;
        QTest::newRow("4097") << QByteArray("maxAnalysisReplyMegabytes=4097") << 64 * mb;
        QTest::newRow("0") << QByteArray("maxAnalysisReplyMegabytes=0") << 64 * mb;
        QTest::newRow("negative") << QByteArray("maxAnalysisReplyMegabytes=-5") << 64 * mb;
        QTest::newRow("fraction") << QByteArray("maxAnalysisReplyMegabytes=1.5") << 64 * mb;
        QTest::newRow("text") << QByteArray("maxAnalysisReplyMegabytes=lots") << 64 * mb;
    }

    void replyLimitFromTheSettings() {
        QFETCH(QByteArray, line);
        QFETCH(qint64, bytes);
        // The setting sits in a [services] section; the absent row writes only the section header.
        const QString path = writeFile(QStringLiteral("zelbrin-app.ini"), "[services]\n" + line);
        QCOMPARE(DeploymentSettings::fromFile(path).maxAnalysisReplyBytes, bytes);
    }

    // The limit is on the body's bytes: a body of exactly the limit is the reply, one byte more
    // is refused, whether its length is declared or not.
    void replyLimitIsExact_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("accepted");
        // The %1 is replaced by the row's size; the closing head declares no length, so the body
        // ends when the server closes.
        const QByteArray declared = "HTTP/1.1 200 OK\r\nContent-Length: %1\r\n\r\n";
        const QByteArray closing = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
        QTest::newRow("declared, at the limit") << declared << 5000 << true;
        QTest::newRow("declared, one byte over") << declared << 5001 << false;
        QTest::newRow("until close, at the limit") << closing << 5000 << true;
        QTest::newRow("until close, one byte over") << closing << 5001 << false;
        QTest::newRow("until close, far over") << closing << 300000 << false;
        QTest::newRow("empty") << declared << 0 << true;
    }

    void replyLimitIsExact() {
        QFETCH(QByteArray, head);
        QFETCH(int, size);
        QFETCH(bool, accepted);
        const QByteArray body = photoBytes(size);
        // For size 5001 the declared head reads "Content-Length: 5001".
        const QByteArray raw = QByteArray(head).replace("%1", QByteArray::number(size)) + body;
        // AnswerAndClose is needed so the rows without a declared length get a close that ends
        // their body.
        CaptureServer server(raw, CaptureServer::Mode::AnswerAndClose);
        const QString path = writeFile(QStringLiteral("a.jpg"), "x");
        if (accepted) {
            const AnalysisReply reply = runTask(
                sendAnalysisUpload(server.url(), {}, sardine, path, defaultStallLimit, 5000));
            QCOMPARE(reply.statusCode, 200);
            QCOMPARE(reply.body, body);
        } else {
            const auto error = uploadErrorOf(
                sendAnalysisUpload(server.url(), {}, sardine, path, defaultStallLimit, 5000));
            QVERIFY(error);
            QCOMPARE(error->first, UploadError::Kind::ReplyTooLarge);
            // This error names the limit in bytes, as "5000 bytes".
            QVERIFY2(error->second.contains(QStringLiteral("the reply is larger than 5000 bytes")),
                     qPrintable(error->second));
        }
    }

    // The network stack may rewind the body to send it again on a new connection.
    void bodyDeviceReadsAnyRangeAgain() {
        const QByteArray content = photoBytes(40000);
        const QByteArray head = "HEAD-part\r\n";
        const QByteArray tail = "\r\n--tail--\r\n";
        // The device chains the head, the file's bytes and the tail into one body; the head is 11
        // bytes and the tail 12, so the whole is 40023.
        auto device =
            MultipartBodyDevice::open(head, writeFile(QStringLiteral("a.jpg"), content), tail);
        const QByteArray whole = head + content + tail;
        QCOMPARE(device->size(), whole.size());
        QCOMPARE(device->fileLength(), content.size());
        // Not sequential, so reset and seek are allowed and a second pass can start anywhere.
        QVERIFY(!device->isSequential());

        // Chunks from one byte to more than the whole body must each give the same bytes, and a
        // read before the end must never come back empty.
        for (const qint64 chunk : {1, 7, 16384, 100000}) {
            QVERIFY(device->reset());
            QByteArray read;
            while (!device->atEnd()) {
                const QByteArray piece = device->read(chunk);
                QVERIFY(!piece.isEmpty());
                read += piece;
            }
            QCOMPARE(read, whole);
        }
        // The positions cover the start, inside the head, both borders with the file, inside the
        // file, near the end and the end itself.
        for (const qint64 pos : {qint64(0), qint64(5), qint64(head.size()),
                                 qint64(head.size() + 123), qint64(head.size() + content.size()),
                                 qint64(whole.size() - 3), qint64(whole.size())}) {
            QVERIFY(device->seek(pos));
            QCOMPARE(device->readAll(), whole.mid(pos));
            QVERIFY(device->atEnd());
        }
        // Seeking past the end is refused.
        QVERIFY(!device->seek(whole.size() + 1));
        // No failure was recorded during all these reads.
        QVERIFY(device->failure().isEmpty());
    }
};

// QTEST_GUILESS_MAIN runs the tests with a core application only, which the sockets and event loop
// need.
QTEST_GUILESS_MAIN(TestAnalysisUpload)
#include "test_analysis_upload.moc"
