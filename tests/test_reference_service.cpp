// The reference service as a real process on a loopback port, driven over HTTP: the login
// exchange, the analysis upload as the client itself sends it, and the service's refusals.

#include "controllers/camera_controller.h"
#include "core/debug_output.h"
#include "core/settings.h"
#include "net/analysis_upload.h"
#include "platform/facilities.h"
#include "support/memory_secret_store.h"
#include "support/recording_speech_synthesizer.h"
#include "support/run_task.h"
#include "support/running_reference_service.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHttpMultiPart>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

// Starts the reference service as a child process on a loopback port, seeds one account through
// its add-account command, and drives it over HTTP, both with Qt's network classes and with the
// client's own upload code. initTestCase must run first: it creates the data folder, adds the
// account and starts the shared RunningService that most tests use. cleanupTestCase stops that
// service and requires a clean stop. Login replies, the accounts file, analysis counts taken from
// sample file names, and the status codes of each refusal are compared with fixed expectations.
// Some tests start a second short-lived service on the same data folder with different
// command-line limits.
const QString email = QStringLiteral("operator@example.com");
const QString password = QStringLiteral("correct horse battery staple");
const QString samplesFolder = QStringLiteral(ZELBRIN_SOURCE_DIR "/samples");
// Anchored at both ends, so it matches exactly 43 characters from the URL-safe alphabet; a token
// of 42 or 44 characters, or one with '=' padding, does not match.
const QRegularExpression tokenForm(QStringLiteral("^[A-Za-z0-9_-]{43}$"));

// Default selection for upload(); the analysis test switches to a prawn selection only for paths
// that contain "prawn".
const AnalysisSelection sardine{QStringLiteral("FISH"), QStringLiteral("body"),
                                QStringLiteral("sardine")};

// Runs the service binary with the given arguments and stdin; its exit code, or -1 when it
// did not end normally.
int runServiceCommand(const QStringList& arguments, const QByteArray& input,
                      QByteArray* output = nullptr) {
    // Channels are merged so callers read the service's messages from one stream, as
    // addAccountWhileRunning does to find "Changed the password".
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(REFERENCE_SERVICE_PATH), arguments);
    // A binary that cannot start gives -1, which never equals an expected exit code of 0.
    if (!process.waitForStarted())
        return -1;
    process.write(input);
    // Closing stdin lets the service see end of input, which it needs when the password has no
    // line break, as with "new secret".
    process.closeWriteChannel();
    // Gives up after 60 seconds; a timeout or a crash both give -1, so a check for 0 fails instead
    // of reading a meaningless exit code.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    if (output)
        *output = process.readAll();
    return process.exitCode();
}

// Status stays 0 when the reply carries no HTTP status, for example when the connection fails.
// Headers that are absent are left as empty arrays.
struct HttpResult {
    int status = 0;
    QByteArray contentType;
    QByteArray wwwAuthenticate;
    QByteArray body;
};

// Blocks in a local event loop until the reply finishes and copies out what the tests compare.
HttpResult waitFor(QNetworkReply* reply) {
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Skips the loop for a reply that has already finished, since its finished signal would not
    // arrive again and exec() would never return.
    if (!reply->isFinished())
        loop.exec();
    HttpResult result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.contentType = reply->rawHeader("Content-Type");
    result.wwwAuthenticate = reply->rawHeader("WWW-Authenticate");
    result.body = reply->readAll();
    // Body and headers are read first; the reply itself is deleted later, once control returns to
    // an event loop.
    reply->deleteLater();
    return result;
}

// Sends the Content-Type as a raw header, so rows can pass a charset parameter or a form type
// unchanged.
HttpResult postLogin(QNetworkAccessManager& network, const QUrl& url, const QByteArray& body,
                     const QByteArray& contentType = "application/json") {
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", contentType);
    return waitFor(network.post(request, body));
}

// A multipart form built by Qt rather than by the client: it can leave fields out.
HttpResult postForm(QNetworkAccessManager& network, const QUrl& url, const QString& token,
                    const QList<std::pair<QByteArray, QByteArray>>& fields,
                    const QByteArray& photo) {
    auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const auto& [name, value] : fields) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       "form-data; name=\"" + name + "\"");
        part.setBody(value);
        form->append(part);
    }
    // A null photo leaves out the capture part altogether, which is how missingField drops it; a
    // readFile that fails also returns a null array.
    if (!photo.isNull()) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       "form-data; name=\"capture\"; filename=\"photo.jpg\"");
        part.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
        part.setBody(photo);
        form->append(part);
    }
    QNetworkRequest request(url);
    // A null token sends no Authorization header at all, while "Bearer " with nothing after it is
    // sent as it stands; tokenRefusals tests both cases.
    if (!token.isNull())
        request.setRawHeader("Authorization", token.toUtf8());
    QNetworkReply* reply = network.post(request, form);
    form->setParent(reply);
    return waitFor(reply);
}

// The complete set of eight text fields. missingField drops each one in turn, and malformedForms
// relies on FishName being the last entry.
QList<std::pair<QByteArray, QByteArray>> allTextFields() {
    return {{"deviceModel", "S22"}, {"brand", "Samsung"},   {"test", "False"},
            {"mlModel", "FISH"},    {"part", "body"},       {"hour", "100"},
            {"flash", "0"},         {"FishName", "sardine"}};
}

// A file that cannot be opened gives an empty array, just as an empty file would.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Slots run in declaration order on one shared service, so later tests see the accounts that
// earlier ones added.
class TestReferenceService : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;
    // Data folder passed to every service run. The test never creates it itself, yet accountsFile
    // expects it to exist with mode 0700.
    QString m_data;
    // Stays null if initTestCase fails before the service starts; cleanupTestCase checks for that.
    std::unique_ptr<RunningService> m_service;
    QNetworkAccessManager m_network;

    // Writes into the temporary root and returns the full path; a short write aborts the whole run
    // instead of uploading a truncated file.
    QString writeFile(const QString& name, const QByteArray& content) {
        const QString path = m_root.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Signs in on the given service; the access token, or an empty text.
    QString signIn(RunningService& service, const QString& account = email,
                   const QString& secret = password) {
        // The body is compact JSON, as the client sends it. Any status other than 200 gives an
        // empty result.
        const HttpResult reply =
            postLogin(m_network, service.url(QStringLiteral("/auth/login/")),
                      QJsonDocument(QJsonObject{{"email", account}, {"password", secret}})
                          .toJson(QJsonDocument::Compact));
        if (reply.status != 200)
            return {};
        // Missing keys give undefined values, so a 200 reply without a token also yields an empty
        // text.
        return QJsonDocument::fromJson(reply.body)["token"]["access"].toString();
    }

    // Uploads through the client's own request code and runs its coroutine to completion, always
    // against the shared service.
    AnalysisReply upload(const QString& token, const QString& path,
                         const AnalysisSelection& selection = sardine) {
        return runTask(
            sendAnalysisUpload(m_service->url(QStringLiteral("/post/")), token, selection, path));
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_root.isValid());
        m_data = m_root.filePath(QStringLiteral("data"));
        // The password is piped in with a line break, as if typed. The account must exist before
        // the service starts so that the first login rows succeed.
        QCOMPARE(runServiceCommand(
                     {QStringLiteral("--data"), m_data, QStringLiteral("add-account"), email},
                     password.toUtf8() + '\n'),
                 0);
        m_service = std::make_unique<RunningService>(m_data);
        QVERIFY(m_service->isListening());
    }

    void cleanupTestCase() {
        if (m_service) {
            // The service's log is printed only when it did not stop cleanly.
            const bool clean = m_service->stopCleanly();
            if (!clean)
                qWarning("service log:\n%s", m_service->log().constData());
            QVERIFY(clean);
        }
        // Runs after the service has stopped, and resets the process-wide secret store and speech
        // factory that controllerRoad installs.
        Facilities::clear();
    }

    // The rows separate the refusals: 400 for a body that is not well-formed JSON, 401 for
    // well-formed credentials that do not match, 415 for a body that is not JSON.
    void login_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("status");

        auto credentials = [](const QString& account, const QString& secret) {
            return QJsonDocument(QJsonObject{{"email", account}, {"password", secret}})
                .toJson(QJsonDocument::Compact);
        };
        const QByteArray json = "application/json";
        QTest::newRow("right password") << credentials(email, password) << json << 200;
        QTest::newRow("as the client sends it")
            << credentials(email, password) << QByteArray("application/json; charset=utf-8") << 200;
        QTest::newRow("wrong password") << credentials(email, password + 'x') << json << 401;
        // A null QString becomes the JSON string "", so the body is well formed and the answer is
        // 401, not 400.
        QTest::newRow("empty password") << credentials(email, QString()) << json << 401;
        QTest::newRow("unknown account")
            << credentials(QStringLiteral("nobody@example.com"), password) << json << 401;
        // Addresses are taken exactly as typed.
        QTest::newRow("address with a trailing space")
            << credentials(email + ' ', password) << json << 401;
        QTest::newRow("address in capitals")
            << credentials(email.toUpper(), password) << json << 401;
        // The JSON text stops after the first key.
        QTest::newRow("not json") << QByteArray("{\"email\":") << json << 400;
        QTest::newRow("array") << QByteArray("[]") << json << 400;
        QTest::newRow("password missing") << QByteArray("{\"email\":\"a@b.c\"}") << json << 400;
        QTest::newRow("password a number")
            << QByteArray("{\"email\":\"a@b.c\",\"password\":5}") << json << 400;
        // The byte 0xff cannot occur in UTF-8, so the JSON text is invalid even though its
        // structure is complete.
        QTest::newRow("not utf-8")
            << QByteArray("{\"email\":\"a@b.c\",\"password\":\"\xff\"}") << json << 400;
        QTest::newRow("form instead of json")
            << QByteArray("email=a&password=b") << QByteArray("application/x-www-form-urlencoded")
            << 415;
    }

    // Every answer, refusals included, must be a JSON object sent as UTF-8 JSON; only a 200 may
    // carry tokens.
    void login() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(int, status);

        const HttpResult reply =
            postLogin(m_network, m_service->url(QStringLiteral("/auth/login/")), body, contentType);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.contentType, QByteArray("application/json; charset=utf-8"));
        const QJsonDocument document = QJsonDocument::fromJson(reply.body);
        QVERIFY(document.isObject());
        if (status != 200) {
            QVERIFY(!document.object().contains(QStringLiteral("token")));
            return;
        }
        const QString access = document["token"]["access"].toString();
        const QString refresh = document["token"]["refresh"].toString();
        QVERIFY2(tokenForm.match(access).hasMatch(), qPrintable(access));
        QVERIFY2(tokenForm.match(refresh).hasMatch(), qPrintable(refresh));
        // Both tokens have the same form, so this comparison is what shows they are distinct
        // values.
        QVERIFY(access != refresh);
    }

    // Uploading the empty tray gives 403, "nothing found", rather than 401, so a 403 shows the
    // token was accepted without needing any fish in the photo.
    void tokensDifferOnEachLogin() {
        const QString first = signIn(*m_service);
        const QString second = signIn(*m_service);
        QVERIFY(!first.isEmpty());
        QVERIFY(first != second);
        // Both stay valid: a second sign-in does not end the first.
        for (const QString& token : {first, second}) {
            QCOMPARE(upload(token, samplesFolder + QStringLiteral("/empty_tray.jpg")).statusCode,
                     403);
        }
    }

    void accountsFile() {
        const QString file = m_data + QStringLiteral("/accounts.json");
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &status), 0);
        // Masking with 0777 drops the file-type bits; 0600 means only the owner may read or write.
        QCOMPARE(status.st_mode & 0777, mode_t(0600));
        QCOMPARE(::stat(QFile::encodeName(m_data).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, mode_t(0700));

        const QByteArray content = readFile(file);
        QVERIFY(content.contains(email.toUtf8()));
        // Only the address appears in plain text; the password is stored as an encoded argon2id
        // hash.
        QVERIFY(!content.contains(password.toUtf8()));
        QVERIFY(content.contains("$argon2id$"));
        // No temporary file of an atomic write is left behind.
        const QStringList names = QDir(m_data).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(names,
                 (QStringList{QStringLiteral("accounts.json"), QStringLiteral("accounts.lock")}));
    }

    // The running service reads the accounts file on each login, so an account added or
    // changed meanwhile counts at once.
    void addAccountWhileRunning() {
        const QString other = QStringLiteral("second@example.com");
        // An empty result shows the account does not exist yet, so the later successful sign-in
        // proves the service read the file again.
        QCOMPARE(signIn(*m_service, other, QStringLiteral("first secret")), QString());
        // A password file written with Windows line ends: only the final line break goes.
        QCOMPARE(runServiceCommand(
                     {QStringLiteral("--data"), m_data, QStringLiteral("add-account"), other},
                     "first secret\r\n"),
                 0);
        // A successful sign-in with "first secret" shows the '\r' was removed along with the '\n'.
        QVERIFY(!signIn(*m_service, other, QStringLiteral("first secret")).isEmpty());

        QByteArray output;
        // The same address again changes its password. This input has no line break, and closing
        // stdin ends it.
        QCOMPARE(runServiceCommand(
                     {QStringLiteral("--data"), m_data, QStringLiteral("add-account"), other},
                     "new secret", &output),
                 0);
        QVERIFY2(output.contains("Changed the password"), output.constData());
        // The old password must now fail, which shows the entry was replaced and not duplicated.
        QCOMPARE(signIn(*m_service, other, QStringLiteral("first secret")), QString());
        QVERIFY(!signIn(*m_service, other, QStringLiteral("new secret")).isEmpty());
        // The first account is still there.
        QVERIFY(!signIn(*m_service).isEmpty());
    }

    void addAccountRefusals_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("input");
        // A lone line break leaves an empty password once the final break is removed.
        QTest::newRow("empty password") << QStringLiteral("x@example.com") << QByteArray("\n");
        QTest::newRow("no at sign") << QStringLiteral("example.com") << QByteArray("secret");
        QTest::newRow("space in address") << QStringLiteral("a b@example.com") << QByteArray("s");
    }

    void addAccountRefusals() {
        QFETCH(QString, address);
        QFETCH(QByteArray, input);
        // The file's bytes are compared before and after, so a refused command must leave the file
        // exactly as it was.
        const QByteArray before = readFile(m_data + QStringLiteral("/accounts.json"));
        QVERIFY(runServiceCommand(
                    {QStringLiteral("--data"), m_data, QStringLiteral("add-account"), address},
                    input) != 0);
        QCOMPARE(readFile(m_data + QStringLiteral("/accounts.json")), before);
    }

    // Each committed sample, uploaded by the client's own request code, gives the counts that
    // its name states.
    void analysis_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("good");
        QTest::addColumn<int>("bad");
        // For "sardines_3good_1bad.jpg" this captures 3 and 1; files without counts in their name,
        // such as empty_tray.jpg, get no row.
        static const QRegularExpression counts(QStringLiteral("_(\\d+)good_(\\d+)bad\\.jpg$"));
        const QStringList names =
            QDir(samplesFolder).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
        for (const QString& name : names) {
            const auto match = counts.match(name);
            if (match.hasMatch()) {
                QTest::newRow(qPrintable(name))
                    << samplesFolder + '/' + name << match.captured(1).toInt()
                    << match.captured(2).toInt();
            }
        }
        // This counts every .jpg file, including those without a row, and fails when the folder is
        // missing or empty.
        QVERIFY2(names.size() >= 4, "the committed samples are missing");
    }

    void analysis() {
        QFETCH(QString, path);
        QFETCH(int, good);
        QFETCH(int, bad);
        const QString token = signIn(*m_service);
        const AnalysisSelection prawn{QStringLiteral("prawn"), QStringLiteral("body"),
                                      QStringLiteral("white prawn")};
        // Only the photos whose path names prawns are sent with the prawn selection; all others
        // use sardine.
        const AnalysisSelection& selection =
            path.contains(QStringLiteral("prawn")) ? prawn : sardine;

        const AnalysisReply reply = upload(token, path, selection);
        QCOMPARE(reply.statusCode, 200);
        const QJsonDocument document = QJsonDocument::fromJson(reply.body);
        QVERIFY(document.isObject());
        QCOMPARE(document["Species"].toString(), selection.fishName);
        // Whole numbers as the client requires them: no fraction, no exponent.
        QVERIFY(reply.body.contains("\"Fishes detected\":" + QByteArray::number(good + bad) + ','));
        // A default of -1 can never equal a real count, so a missing or non-integral value fails.
        QCOMPARE(document["Fishes detected"].toInt(-1), good + bad);
        QCOMPARE(document["Good fishes"].toInt(-1), good);
        QCOMPARE(document["Bad fishes"].toInt(-1), bad);
        QVERIFY(document["input_image_url"].isNull());
        QVERIFY(document["result_image_url"].isNull());

        // Invalid base64 gives an empty array, which then fails the PNG signature check on the
        // next line.
        const QByteArray png = QByteArray::fromBase64(document["Image"].toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
        const QImage picture = QImage::fromData(png, "PNG");
        QVERIFY(!picture.isNull());
        const QImage photo(path);
        // The returned picture keeps the photo's width and is taller than it.
        QCOMPARE(picture.width(), photo.width());
        QVERIFY(picture.height() > photo.height()); // the band with the counts is added above
    }

    void analysisRefusals_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("status");

        // The status codes split refusals by cause: 403 for a readable picture with nothing found,
        // 415 for bytes that do not decode, 413 for a declared size that is too large.
        QTest::newRow("empty tray")
            << QStringLiteral("empty_tray.jpg")
            << readFile(samplesFolder + QStringLiteral("/empty_tray.jpg")) << 403;
        QTest::newRow("text file")
            << QStringLiteral("notes.jpg") << QByteArray("These are notes, not a photo.\n") << 415;
        QTest::newRow("empty file") << QStringLiteral("empty.jpg") << QByteArray() << 415;
        // The first 300 bytes of a real sample: a valid JPEG start with no complete picture.
        QTest::newRow("jpeg cut short")
            << QStringLiteral("cut.jpg")
            << readFile(samplesFolder + QStringLiteral("/sardines_3good_1bad.jpg")).left(300)
            << 415;

        // A PNG header that declares 100000 x 100000 pixels: refused before any decoding.
        QByteArray huge("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\x01\x86\xa0\0\x01\x86\xa0\x08\x02\0\0\0",
                        29);
        // Padding after the 29-byte header; there is no image data, so only the declared size can
        // cause the refusal.
        huge.append(64, '\0');
        QTest::newRow("too many pixels") << QStringLiteral("huge.png") << huge << 413;
        QByteArray broken = huge;
        // Only the header size bytes change, and the padding stays the same, so the size check
        // passes and decoding fails, giving 415 instead of 413.
        broken[17] = 0; // 10 x 100000: a size that may be decoded, but the data is no picture
        broken[18] = 0;
        broken[19] = 10;
        QTest::newRow("png with broken data") << QStringLiteral("broken.png") << broken << 415;

        // Builds a real PNG of the given size in one flat colour.
        auto png = [](int width, int height) {
            QImage picture(width, height, QImage::Format_RGB32);
            picture.fill(Qt::darkGray);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "PNG");
            return bytes;
        };
        // Tiny pictures decode fine, so they get the 403 for nothing found, not 415.
        QTest::newRow("one pixel") << QStringLiteral("dot.png") << png(1, 1) << 403;
        QTest::newRow("one row") << QStringLiteral("row.png") << png(3000, 1) << 403;
    }

    void analysisRefusals() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(int, status);
        // The row's content is written to a file under the row's name and uploaded with the
        // client's code, after a fresh sign-in.
        const AnalysisReply reply = upload(signIn(*m_service), writeFile(name, content));
        QCOMPARE(reply.statusCode, status);
    }

    // PNG photos are analysed like JPEG ones.
    void pngPhoto() {
        // The JPEG sample is re-encoded as PNG in the temporary folder; the expected counts are
        // the ones in the JPEG's name.
        const QImage photo(samplesFolder + QStringLiteral("/sardines_3good_1bad.jpg"));
        const QString path = m_root.filePath(QStringLiteral("sardines.png"));
        QVERIFY(photo.save(path, "PNG"));
        const AnalysisReply reply = upload(signIn(*m_service), path);
        QCOMPARE(reply.statusCode, 200);
        const QJsonDocument document = QJsonDocument::fromJson(reply.body);
        QCOMPARE(document["Good fishes"].toInt(-1), 3);
        QCOMPARE(document["Bad fishes"].toInt(-1), 1);
    }

    void missingField_data() {
        QTest::addColumn<QByteArray>("left");
        for (const auto& [name, value] : allTextFields())
            QTest::newRow(name.constData()) << name;
        QTest::newRow("capture") << QByteArray("capture");
    }

    void missingField() {
        QFETCH(QByteArray, left);
        // postForm sends the header exactly as given, so the scheme is added here; upload() takes
        // the bare token instead.
        const QString token = QStringLiteral("Bearer ") + signIn(*m_service);
        const QUrl url = m_service->url(QStringLiteral("/post/"));
        const QByteArray photo =
            readFile(samplesFolder + QStringLiteral("/sardines_3good_1bad.jpg"));
        // The same form with every field is accepted, so the refusal is the missing field's.
        QCOMPARE(postForm(m_network, url, token, allTextFields(), photo).status, 200);

        auto fields = allTextFields();
        // Drops the row's field by name. When the row is "capture", no text field matches and the
        // photo is left out on the next line instead.
        fields.removeIf([&](const auto& field) { return field.first == left; });
        const HttpResult reply =
            postForm(m_network, url, token, fields, left == "capture" ? QByteArray() : photo);
        QCOMPARE(reply.status, 400);
        // The refusal must name the missing field, for example "hour".
        QVERIFY2(reply.body.contains(left), reply.body.constData());
    }

    void malformedForms() {
        const QString token = QStringLiteral("Bearer ") + signIn(*m_service);
        const QUrl url = m_service->url(QStringLiteral("/post/"));
        const QByteArray photo =
            readFile(samplesFolder + QStringLiteral("/sardines_3good_1bad.jpg"));

        auto twice = allTextFields();
        // A second FishName with a different value must be refused, not resolved by picking one of
        // the two.
        twice.append(std::pair<QByteArray, QByteArray>("FishName", "mackerel"));
        QCOMPARE(postForm(m_network, url, token, twice, photo).status, 400);

        auto notUtf8 = allTextFields();
        // The last field is FishName; 0xff makes its value invalid UTF-8.
        notUtf8.last().second = "sard\xffine";
        QCOMPARE(postForm(m_network, url, token, notUtf8, photo).status, 400);

        QNetworkRequest request(url);
        request.setRawHeader("Authorization", token.toUtf8());
        request.setRawHeader("Content-Type", "application/json");
        // A JSON body where a multipart form is expected gets 400 here, while the login endpoint
        // answers 415 for the wrong type.
        QCOMPARE(waitFor(m_network.post(request, QByteArray("{}"))).status, 400);
    }

    void tokenRefusals_data() {
        QTest::addColumn<QString>("authorization"); // a null text sends no header
        QTest::newRow("no header") << QString();
        QTest::newRow("empty bearer") << QStringLiteral("Bearer ");
        // Right length and alphabet, but never issued.
        QTest::newRow("made-up token") << QStringLiteral("Bearer ") + QString(43, 'A');
        QTest::newRow("other scheme") << QStringLiteral("Basic b3BlcmF0b3I6c2VjcmV0");
        // "refresh" and "cut" are placeholders that tokenRefusals replaces with real tokens from a
        // fresh login.
        QTest::newRow("refresh token") << QStringLiteral("refresh");
        QTest::newRow("token cut short") << QStringLiteral("cut");
    }

    void tokenRefusals() {
        QFETCH(QString, authorization);
        // Logs in on every row so the placeholders can be filled with real tokens.
        const HttpResult login = postLogin(
            m_network, m_service->url(QStringLiteral("/auth/login/")),
            QJsonDocument(QJsonObject{{"email", email}, {"password", password}}).toJson());
        const QJsonDocument tokens = QJsonDocument::fromJson(login.body);
        if (authorization == QStringLiteral("refresh"))
            authorization = QStringLiteral("Bearer ") + tokens["token"]["refresh"].toString();
        if (authorization == QStringLiteral("cut"))
            authorization =
                QStringLiteral("Bearer ") + tokens["token"]["access"].toString().left(42);

        // The empty tray with a valid token would give 403, so a 401 here can only come from the
        // token check.
        const HttpResult reply =
            postForm(m_network, m_service->url(QStringLiteral("/post/")), authorization,
                     allTextFields(), readFile(samplesFolder + QStringLiteral("/empty_tray.jpg")));
        QCOMPARE(reply.status, 401);
        QCOMPARE(reply.wwwAuthenticate, QByteArray("Bearer"));
        QCOMPARE(reply.contentType, QByteArray("application/json; charset=utf-8"));
    }

    void expiredToken() {
        // A second service on the same data folder; the waits below treat a lifetime of 1 as one
        // second.
        RunningService shortLived(m_data,
                                  {QStringLiteral("--token-lifetime"), QStringLiteral("1")});
        QVERIFY(shortLived.isListening());
        const QUrl url = shortLived.url(QStringLiteral("/post/"));
        const QByteArray tray = readFile(samplesFolder + QStringLiteral("/empty_tray.jpg"));

        QElapsedTimer sinceLogin;
        // The timer starts before sign-in, so the time it measures covers both the login and the
        // first upload.
        sinceLogin.start();
        const QString token = QStringLiteral("Bearer ") + signIn(shortLived);
        const int fresh = postForm(m_network, url, token, allTextFields(), tray).status;
        // On a machine so busy that a second passed already, the first answer proves nothing.
        if (sinceLogin.elapsed() < 900)
            QCOMPARE(fresh, 403);
        // Waits two seconds while still processing events, well past the token's lifetime.
        QTest::qWait(2000);
        // The same token, valid a moment ago, must now give 401 rather than 403.
        QCOMPARE(postForm(m_network, url, token, allTextFields(), tray).status, 401);
        QVERIFY(shortLived.stopCleanly());
    }

    void oversizedUpload() {
        // A second service whose upload limit is 40000 bytes.
        RunningService small(m_data,
                             {QStringLiteral("--max-upload-bytes"), QStringLiteral("40000")});
        QVERIFY(small.isListening());
        const QString token = signIn(small);
        const QUrl url = small.url(QStringLiteral("/post/"));
        const QString photo = samplesFolder + QStringLiteral("/sardines_3good_1bad.jpg");
        // Under 35000 bytes, the photo leaves room within the limit for the text fields and
        // multipart boundaries.
        QVERIFY(QFileInfo(photo).size() < 35000);
        QCOMPARE(runTask(sendAnalysisUpload(url, token, sardine, photo)).statusCode, 200);

        // The file alone exceeds the limit by one byte. Its content would otherwise give 415, so
        // the 413 shows the size is checked first.
        const QString big = writeFile(QStringLiteral("big.jpg"), QByteArray(40001, 'x'));
        const AnalysisReply reply = runTask(sendAnalysisUpload(url, token, sardine, big));
        QCOMPARE(reply.statusCode, 413);
        QVERIFY(small.stopCleanly());
    }

    // Several uploads at once are answered each with its own photo's counts.
    void concurrentUploads() {
        const QString token = signIn(*m_service);
        const QStringList names = {
            QStringLiteral("sardines_3good_1bad.jpg"), QStringLiteral("mackerel_2good_2bad.jpg"),
            QStringLiteral("prawns_4good_0bad.jpg"), QStringLiteral("sardines_3good_1bad.jpg"),
            QStringLiteral("mackerel_2good_2bad.jpg")};
        // All five uploads are created before the first one is run to completion, so they can be
        // in flight together; repeated names check that answers are not mixed up.
        std::vector<QCoro::Task<AnalysisReply>> running;
        for (const QString& name : names) {
            // Every upload uses the sardine selection; only the good count is compared.
            running.push_back(sendAnalysisUpload(m_service->url(QStringLiteral("/post/")), token,
                                                 sardine, samplesFolder + '/' + name));
        }
        for (std::size_t i = 0; i < running.size(); ++i) {
            const AnalysisReply reply = runTask(std::move(running[i]));
            QCOMPARE(reply.statusCode, 200);
            const QJsonDocument document = QJsonDocument::fromJson(reply.body);
            // For "mackerel_2good_2bad.jpg" the second '_' section is "2good"; the reply's Good
            // fishes value, with "good" appended, must match it.
            const QString expected = names[int(i)].section('_', 1, 1); // "3good"
            QCOMPARE(QString::number(document["Good fishes"].toInt()) + QStringLiteral("good"),
                     expected);
        }
    }

    // The whole road: the analysis controller uploads a photo to the service and announces
    // what it answered.
    void controllerRoad_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sentence");
        // The expected sentences come from the controller's own static builders, so the test
        // checks what is spoken, not how it is worded.
        QTest::newRow("mixed") << QStringLiteral("sardines_3good_1bad.jpg")
                               << MyCameraController::resultSentence(
                                      QStringLiteral("Fish"), QStringLiteral("sardine"), 4, 3, 1);
        QTest::newRow("nothing found")
            << QStringLiteral("empty_tray.jpg")
            << MyCameraController::nothingDetectedSentence(QStringLiteral("Fish"));
    }

    void controllerRoad() {
        QFETCH(QString, name);
        QFETCH(QString, sentence);
        auto secrets = std::make_unique<MemorySecretStore>();
        // The controller finds the access token under "access_token" in the in-memory store.
        secrets->entries.insert(QStringLiteral("access_token"), signIn(*m_service));
        Facilities::setSecretStore(std::move(secrets));
        RecordingSpeechSynthesizer* speech = nullptr;
        Facilities::setSpeechSynthesizerFactory([&speech] {
            auto recorder = std::make_unique<RecordingSpeechSynthesizer>();
            speech = recorder.get();
            return recorder;
        });
        DeploymentSettings settings;
        settings.analysisUrl = m_service->url(QStringLiteral("/post/"));
        setDeploymentSettings(settings);

        MyCameraController controller;
        const DebugCapture quiet; // the controller logs the whole reply, picture included
        runTask(controller.getAutoResult(samplesFolder + '/' + name));
        QVERIFY(speech);
        QVERIFY(!speech->calls().isEmpty());
        // Only the last call is compared; it must be "speak " followed by the expected sentence.
        QCOMPARE(speech->calls().last(), QStringLiteral("speak ") + sentence);
        // The controller must leave its loading state once the answer has been announced.
        QVERIFY(!controller.loading);
        setDeploymentSettings(DeploymentSettings());
    }
};

// Creates the Qt application that the event loops and network replies need, then runs the slots in
// declaration order.
QTEST_MAIN(TestReferenceService)
#include "test_reference_service.moc"
