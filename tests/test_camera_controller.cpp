/*
 * Exercises MyCameraController against a local HTTP test server, with an in-memory secret store
 * holding the access token and a recording speech synthesizer. Each init installs fresh fakes and
 * points the analysis address at the server. It then builds a new controller and writes a short
 * non-JPEG file as the photo. Tests drive getAutoResult or analysePhoto to completion with runTask
 * or spawn. They then check the controller's fields, the recorded speech calls, the captured debug
 * lines, the count of changed signals and the returned outcome kind. Data-driven rows cover reply
 * bodies, status codes, failures before or during the upload, and Retry-After handling.
 */
#include "controllers/camera_controller.h"
#include "core/async.h"
#include "core/debug_output.h"
#include "core/settings.h"
#include "platform/facilities.h"
#include "support/closed_port.h"
#include "support/http_test_server.h"
#include "support/memory_secret_store.h"
#include "support/recording_speech_synthesizer.h"
#include "support/run_task.h"
#include "widgets/result_picture.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

using Count = std::optional<std::int64_t>;
// Registering the optional count as a metatype is what lets it serve as a QTest data column type
// in addColumn and QFETCH.
Q_DECLARE_METATYPE(Count)

namespace {

// The tests search every captured debug line for this exact value, to check that the token read
// from the secret store is never logged.
const QString token = QStringLiteral("secret-access-token-123");
// These are the four calls the recording synthesizer is expected to log, in this order, before
// every spoken sentence.
const QString speechSettings[] = {QStringLiteral("language en-US"), QStringLiteral("rate 0.4"),
                                  QStringLiteral("volume 1"), QStringLiteral("pitch 1")};

// Reply texts are written with ' for " to keep the tables readable.
QByteArray j(const char* text) {
    // Every single quote becomes a double quote, so "{'a':1}" turns into {"a":1}. A reply built
    // this way therefore cannot contain a literal apostrophe.
    return QByteArray(text).replace('\'', '"');
}

// The result is a 4 by 3 green PNG as base64 text, later checked as a 4 by 3 image in
// buildImageWidget. Base64 has no quote characters, so passing it through j leaves it unchanged.
QByteArray pngBase64() {
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png.toBase64();
}

// Gives the full list of calls expected for one spoken sentence: the four settings followed by
// "speak " plus the sentence.
QStringList announcement(const QString& sentence) {
    QStringList calls(std::begin(speechSettings), std::end(speechSettings));
    calls << QStringLiteral("speak ") + sentence;
    return calls;
}

} // namespace

// The temporary directory lasts for the whole test case, while the server, stores and controller
// are rebuilt around every test function by init and cleanup.
class TestCameraController : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // This is owned here through a raw pointer: created in init and deleted in cleanup after the
    // controller is gone.
    HttpTestServer* m_server = nullptr;
    // The pointer does not own the store, since ownership passes to Facilities. It stays usable
    // until Facilities::clear, so tests can empty the entries to simulate a missing token.
    MemorySecretStore* m_secrets = nullptr;
    // Set through installRecordingSpeech in init; every speech assertion reads its calls().
    RecordingSpeechSynthesizer* m_speech = nullptr;
    std::unique_ptr<MyCameraController> m_controller;
    // The photo is rewritten with the short text in each init. Some rows overwrite it with 4 MiB
    // so an upload lasts long enough to be reset or paused.
    QString m_photo;

    // Blocks until the whole getAutoResult task has finished, so every assertion after it sees the
    // final state.
    void run(const QString& path) { runTask(m_controller->getAutoResult(path)); }

private Q_SLOTS:
    // Set once for all tests so that buildImageWidget produces ResultPicture widgets, which the
    // qobject_cast checks below rely on.
    void initTestCase() { MyCameraController::setPictureDisplayFactory(&ResultPicture::display); }

    void init() {
        m_server = new HttpTestServer;
        auto secrets = std::make_unique<MemorySecretStore>();
        secrets->entries.insert(QStringLiteral("access_token"), token);
        m_secrets = secrets.get();
        // The unique_ptr is moved into Facilities, and only the raw m_secrets alias is kept.
        Facilities::setSecretStore(std::move(secrets));
        installRecordingSpeech(m_speech);
        DeploymentSettings settings;
        settings.analysisUrl = m_server->url(QStringLiteral("/post/"));
        // Every request goes to the test server's /post/ path, so each attempt shows up in
        // m_server->requests().
        setDeploymentSettings(settings);
        m_controller = std::make_unique<MyCameraController>();
        m_photo = m_dir.filePath(QStringLiteral("shot_01.jpg"));
        QFile file(m_photo);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The successful rows show that a readable file is enough and its bytes are sent without
        // being decoded as an image.
        file.write("not really a jpeg");
    }

    // The controller is destroyed before the server it talks to. Facilities::clear then drops the
    // secret store installed in init.
    void cleanup() {
        m_controller.reset();
        delete m_server;
        Facilities::clear();
    }

    // Checks the defaults from construction: Fish category, sardine, FISH model, body part, no
    // result, no counts and no image.
    void initialValues() {
        QCOMPARE(m_controller->category, QStringLiteral("Fish"));
        QCOMPARE(m_controller->fishName, QStringLiteral("sardine"));
        QCOMPARE(m_controller->mlModel, QStringLiteral("FISH"));
        QCOMPARE(m_controller->part, QStringLiteral("body"));
        QVERIFY(!m_controller->loading);
        QVERIFY(m_controller->result.isEmpty());
        QCOMPARE(m_controller->numberOfFishes, Count());
        QVERIFY(m_controller->image.isEmpty());
        QVERIFY(m_speech->calls().isEmpty()); // constructing speaks nothing
    }

    // Each row gives the reply's status and body, the category set beforehand, the expected result
    // and counts, and the sentence spoken. It also gives a fragment the last error line must
    // contain, and how many changed signals fire.
    void replies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("result");
        QTest::addColumn<Count>("detected");
        QTest::addColumn<Count>("good");
        QTest::addColumn<Count>("bad");
        QTest::addColumn<QString>("spoken"); // "" = nothing spoken
        QTest::addColumn<QString>("errorLine");
        QTest::addColumn<int>("changeSignals");

        // The picture fragment is appended through j like any other rest text, which is harmless
        // because base64 holds no quotes.
        const QByteArray picture = ",'Image':'" + pngBase64() + "'";
        // Species and counts are inserted as raw JSON, so rows can pass null, 2.5, 3.0 or a quoted
        // "2". For example, ("\"sardine\"","2","2","0",picture) yields
        // {"Species":"sardine","Fishes detected":2,"Good fishes":2,"Bad fishes":0,"Image":"..."}.
        auto reply = [&](const char* species, const char* detected, const char* good,
                         const char* bad, const QByteArray& rest) {
            return j("{'Species':") + species + j(",'Fishes detected':") + detected +
                   j(",'Good fishes':") + good + j(",'Bad fishes':") + bad + j(rest) + '}';
        };
        // An empty string in the spoken or errorLine column means nothing spoken or no error line
        // expected.
        const QString none;
        // Earlier values the controller holds before each row: "old", 7, 7, 7.
        QTest::newRow("all good")
            << 200 << reply("\"sardine\"", "2", "2", "0", picture) << "Fish"
            << "sardine" << Count(2) << Count(2) << Count(0)
            << "Fish Species sardine, Number of Fish Detected 2, All Fish Good" << none << 3;
        // With detected 3, good 0 and bad 3, the sentence switches to "All Fish Bad" instead of
        // listing the counts.
        QTest::newRow("all bad") << 200 << reply("\"mackerel\"", "3", "0", "3", picture) << "Fish"
                                 << "mackerel" << Count(3) << Count(0) << Count(3)
                                 << "Fish Species mackerel, Number of Fish Detected 3, All Fish Bad"
                                 << none << 3;
        // The category set before the run, here Prawn, replaces Fish in every part of the
        // sentence. With 1 good and 1 bad, both counts are listed and the sentence ends with a
        // space.
        QTest::newRow("mixed") << 200 << reply("\"white prawn\"", "2", "1", "1", picture) << "Prawn"
                               << "white prawn" << Count(2) << Count(1) << Count(1)
                               << "Prawn Species white prawn, Number of Prawn Detected 2, Number "
                                  "of Good Prawn 1, Number of Bad Prawn 1 "
                               << none << 3;
        // Zero detected does not count as all good: 0, 0 and 0 produce the listed form, unlike 2,
        // 2 and 0.
        QTest::newRow("both zero") << 200 << reply("\"sardine\"", "0", "0", "0", picture) << "Fish"
                                   << "sardine" << Count(0) << Count(0) << Count(0)
                                   << "Fish Species sardine, Number of Fish Detected 0, Number of "
                                      "Good Fish 0, Number of Bad Fish 0 "
                                   << none << 3;
        // A null species empties the result but is still announced, leaving "Species ," in the
        // sentence.
        QTest::newRow("null species still spoken")
            << 200 << reply("null", "1", "1", "0", picture) << "Fish"
            << "" << Count(1) << Count(1) << Count(0)
            << "Fish Species , Number of Fish Detected 1, All Fish Good" << none << 3;
        // The species is already applied when the fractional count is rejected, so result becomes
        // "sardine" while all three counts keep 7. Nothing is spoken, and only 2 changed signals
        // fire instead of 3.
        QTest::newRow("count 2.5")
            << 200 << reply("\"sardine\"", "2.5", "1", "1", picture) << "Fish"
            << "sardine" << Count(7) << Count(7) << Count(7) << none << "Fishes detected" << 2;
        // A count given as JSON text is rejected just like a fraction.
        QTest::newRow("count as text")
            << 200 << reply("\"sardine\"", "\"2\"", "1", "1", picture) << "Fish"
            << "sardine" << Count(7) << Count(7) << Count(7) << none << "Fishes detected" << 2;
        // An integral value written with a decimal point is rejected too, so only plain JSON
        // integers are accepted as counts.
        QTest::newRow("count 3.0")
            << 200 << reply("\"sardine\"", "3.0", "1", "1", picture) << "Fish"
            << "sardine" << Count(7) << Count(7) << Count(7) << none << "Fishes detected" << 2;
        // The counts are stored before the missing Image field is reported, so they read 2, 1 and
        // 1 even though the row fails.
        QTest::newRow("missing image")
            << 200 << reply("\"sardine\"", "2", "1", "1", "") << "Fish"
            << "sardine" << Count(2) << Count(1) << Count(1) << none << "Image" << 2;
        // A number where input_image_url should be is rejected after the counts are stored.
        QTest::newRow("numeric input address")
            << 200 << reply("\"sardine\"", "2", "1", "1", picture + j(",'input_image_url':5"))
            << "Fish"
            << "sardine" << Count(2) << Count(1) << Count(1) << none << "input_image_url" << 2;
        // A top-level array fails before any field is touched, so result stays "old" and the
        // counts stay 7.
        QTest::newRow("array") << 200 << QByteArray("[]") << "Fish"
                               << "old" << Count(7) << Count(7) << Count(7) << none
                               << "not a JSON object" << 2;
        // The bytes C3 28 are not valid UTF-8. The parse fails before any field changes, and the
        // error line mentions UTF-8.
        QTest::newRow("invalid UTF-8")
            << 200 << QByteArray("{\"Species\":\"\xc3\x28\"}") << "Fish"
            << "old" << Count(7) << Count(7) << Count(7) << none << "UTF-8" << 2;
        // A 403 reply ignores the body and speaks a sentence built from the category, with no
        // error line and 3 changed signals.
        QTest::newRow("403 nothing detected")
            << 403 << QByteArray("ignored") << "Prawn"
            << "old" << Count(7) << Count(7) << Count(7) << "No Prawn Detected. Please try Again!"
            << none << 3;
    }

    void replies() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, category);
        QFETCH(QString, result);
        QFETCH(Count, detected);
        QFETCH(Count, good);
        QFETCH(Count, bad);
        QFETCH(QString, spoken);
        QFETCH(QString, errorLine);
        QFETCH(int, changeSignals);

        // Presetting result to "old" and the counts to 7 makes any field the controller leaves
        // untouched visible in the comparisons.
        m_controller->category = category;
        m_controller->result = QStringLiteral("old");
        m_controller->numberOfFishes = m_controller->goodFishes = m_controller->badFishes = 7;
        // Exactly one reply is queued, and the test checks that exactly one request arrives.
        m_server->enqueue(HttpTestServer::json(status, "Whatever", body));
        int changes = 0;
        // The lambda counts every changed emission during the run, to compare with the
        // changeSignals column.
        connect(m_controller.get(), &ControllerBase::changed, this, [&] { ++changes; });

        // The capture collects debug messages only while it is alive, so only lines from this run
        // are checked.
        DebugCapture debug;
        run(m_photo);

        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_controller->result, result);
        QCOMPARE(m_controller->numberOfFishes, detected);
        QCOMPARE(m_controller->goodFishes, good);
        QCOMPARE(m_controller->badFishes, bad);
        QCOMPARE(m_speech->calls(), spoken.isEmpty() ? QStringList() : announcement(spoken));
        QVERIFY(!m_controller->loading);
        QCOMPARE(changes, changeSignals);
        // The first captured line is always "Getting the result", whatever the row.
        QCOMPARE(debug.messages().value(0), QStringLiteral("Getting the result"));
        if (errorLine.isEmpty()) {
            QVERIFY(!debug.contains(QStringLiteral("error Message is ")));
        } else {
            // 17 is the length of "error Message is ", so the last line must start with that
            // prefix before the row's fragment is searched for.
            QCOMPARE(debug.messages().constLast().left(17), QStringLiteral("error Message is "));
            QVERIFY2(debug.messages().constLast().contains(errorLine),
                     qPrintable(debug.messages().constLast()));
        }
        QVERIFY(!debug.contains(token));
    }

    // These statuses fall outside the handled cases: the test expects a fixed six-line debug dump
    // and no other effect.
    void otherStatusesOnlyReachTheDebugOutput_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("500") << 500 << QByteArray("Internal Server Error");
        QTest::newRow("201") << 201 << QByteArray("Created");
        QTest::newRow("401") << 401 << QByteArray("Unauthorized");
    }
    void otherStatusesOnlyReachTheDebugOutput() {
        QFETCH(int, status);
        QFETCH(QByteArray, reason);
        HttpTestServer::Reply reply = HttpTestServer::json(status, reason, j("{'Species':'x'}"));
        // The two X-Trace headers are expected in the dump as a single "X-Trace: a, b" entry
        // inside the braces.
        reply.headers.append(std::pair<QByteArray, QByteArray>("X-Trace", "a"));
        reply.headers.append(std::pair<QByteArray, QByteArray>("X-Trace", "b"));
        m_server->enqueue(reply);

        DebugCapture debug;
        run(m_photo);

        const QStringList lines = debug.messages();
        // Six lines: "Getting the result", then the reason, the status code, the headers, the
        // reason phrase and the "Res: " line. Indices 1 to 5 are checked.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[1], QString::fromLatin1(reason));
        QCOMPARE(lines[2], QStringLiteral("\nThe status code is : %1").arg(status));
        QVERIFY(lines[3].startsWith(QStringLiteral("\nResponse Headers : {")));
        QVERIFY2(lines[3].contains(QStringLiteral("X-Trace: a, b")), qPrintable(lines[3]));
        QVERIFY(lines[3].endsWith(QLatin1Char('}')));
        QCOMPARE(lines[4],
                 QStringLiteral("\nThe Reason Phrase is : ") + QString::fromLatin1(reason));
        QVERIFY(lines[5].startsWith(QStringLiteral("Res: ")));
        // Nothing is spoken and the result stays empty from construction, since these replies do
        // not update the controller.
        QVERIFY(m_speech->calls().isEmpty());
        QVERIFY(m_controller->result.isEmpty());
        QVERIFY(!m_controller->loading);
    }

    // The sent column records whether any connection reaches the test server. It is false for
    // failures caught before sending and for a refused connection to another port.
    void failuresBeforeOrWhileSending_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("sent");
        QTest::newRow("no token stored") << "no token" << false;
        QTest::newRow("missing file") << "missing file" << false;
        QTest::newRow("connection refused") << "refused" << false;
        QTest::newRow("reset mid-upload") << "reset" << true;
        QTest::newRow("file grows while sent") << "grows" << true;
        QTest::newRow("speech fails") << "speech" << true;
    }
    void failuresBeforeOrWhileSending() {
        QFETCH(QString, failure);
        QFETCH(bool, sent);
        QString path = m_photo;
        HttpTestServer::Reply reply = HttpTestServer::json(
            200, "OK",
            j("{'Species':'s','Fishes detected':1,'Good fishes':1,'Bad fishes':0,'Image':''}"));
        if (failure == QLatin1String("no token"))
            m_secrets->entries.clear();
        if (failure == QLatin1String("missing file"))
            path = m_dir.filePath(QStringLiteral("gone.jpg"));
        // closedLoopbackPort yields 0 when it cannot find a port, which the QVERIFY catches before
        // the address is rewritten.
        if (failure == QLatin1String("refused")) {
            const quint16 port = closedLoopbackPort();
            QVERIFY(port != 0);
            DeploymentSettings settings;
            settings.analysisUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/post/").arg(port));
            setDeploymentSettings(settings);
        }
        // A 4 MiB file keeps the upload going well past the 64 KiB thresholds below.
        if (failure == QLatin1String("reset") || failure == QLatin1String("grows")) {
            QFile file(m_photo);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4 * 1024 * 1024, 'x'));
        }
        // The server drops the connection after 64 KiB of the body.
        if (failure == QLatin1String("reset"))
            reply.resetAfterBytes = 64 * 1024;
        // The server stops reading after 64 KiB, so the upload stalls until resumeReading.
        if (failure == QLatin1String("grows"))
            reply.pauseAfterBytes = 64 * 1024;
        m_server->enqueue(reply);
        // The reply itself succeeds, so the only failure in this row is the speak call that has
        // been set up to fail.
        if (failure == QLatin1String("speech"))
            m_speech->failNextSpeak(QStringLiteral("speech engine unusable"));

        DebugCapture debug;
        // The task is kept instead of run at once, so the grows case can append to the file while
        // the server has paused reading.
        auto task = m_controller->getAutoResult(path);
        if (failure == QLatin1String("grows")) {
            // The upload has started and stalls; the camera goes on writing meanwhile.
            QTRY_VERIFY(m_server->isPaused());
            QFile file(m_photo);
            QVERIFY(file.open(QIODevice::Append));
            file.write("more bytes written by the camera");
            file.close();
            // Once reading resumes, the file is longer than when the upload began, and the last
            // error line must mention size.
            m_server->resumeReading();
        }
        runTask(std::move(task));

        QCOMPARE(m_server->connectionCount() > 0, sent);
        QVERIFY(debug.messages().constLast().startsWith(QStringLiteral("error Message is ")));
        if (failure == QLatin1String("grows"))
            QVERIFY2(debug.messages().constLast().contains(QStringLiteral("size")),
                     qPrintable(debug.messages().constLast()));
        QVERIFY(!m_controller->loading);
        QVERIFY(!debug.contains(token));
        // No speak call may be recorded unless the failure is in speech itself, where the failed
        // call may still appear.
        QVERIFY(m_speech->calls().filter(QStringLiteral("speak")).isEmpty() ||
                failure == QLatin1String("speech"));
    }

    void twoAnalysesRunInterleavedAndBothEnd() {
        HttpTestServer::Reply first = HttpTestServer::json(
            200, "OK",
            j("{'Species':'first','Fishes detected':1,'Good fishes':1,'Bad fishes':0,'Image':''}"));
        // A held reply waits in the server until releaseOne, so both requests are in flight at the
        // same time.
        first.hold = true;
        HttpTestServer::Reply second = first;
        second.body.replace("first", "second");
        m_server->enqueue(first);
        m_server->enqueue(second);

        // spawn starts each analysis without waiting for it, so both share the one controller.
        spawn(m_controller->getAutoResult(m_photo));
        spawn(m_controller->getAutoResult(m_photo));
        QVERIFY(m_controller->loading);
        QTRY_COMPARE(m_server->heldCount(), 2);
        QVERIFY(m_controller->loading);
        // The first to finish clears the flag while the other still runs.
        m_server->releaseOne();
        QTRY_COMPARE(m_speech->calls().filter(QStringLiteral("speak ")).size(), 1);
        // The loading flag is shared and not counted: the first analysis to end clears it while
        // the second is still held.
        QTRY_VERIFY(!m_controller->loading);
        QCOMPARE(m_server->heldCount(), 1);
        m_server->releaseOne();
        // The second analysis still completes and speaks after the flag was cleared.
        QTRY_COMPARE(m_speech->calls().filter(QStringLiteral("speak ")).size(), 2);
        QVERIFY(!m_controller->loading);
        QCOMPARE(m_server->requests().size(), 2);
    }

    // An empty image gives a zero-size widget capped at 0 by 0, and valid base64 PNG gives an
    // available ResultPicture of 4 by 3. Undecodable text gives a ResultPicture that reports not
    // available.
    void buildImageWidget() {
        std::unique_ptr<QWidget> empty(m_controller->buildImageWidget());
        QCOMPARE(empty->size(), QSize(0, 0));
        QCOMPARE(empty->maximumSize(), QSize(0, 0));

        m_controller->image = QString::fromLatin1(pngBase64());
        std::unique_ptr<QWidget> picture(m_controller->buildImageWidget());
        auto* shown = qobject_cast<ResultPicture*>(picture.get());
        QVERIFY(shown && shown->isAvailable());
        QCOMPARE(shown->image().size(), QSize(4, 3));

        for (const char* broken : {"not base64!", "aGVsbG8gd29ybGQ="}) { // bad text; not a picture
            m_controller->image = QString::fromLatin1(broken);
            std::unique_ptr<QWidget> placeholder(m_controller->buildImageWidget());
            auto* notice = qobject_cast<ResultPicture*>(placeholder.get());
            QVERIFY(notice && !notice->isAvailable());
        }
    }

    // How each attempt ended, for the road to decide what to show and whether to try again.
    void outcomeOfEachAttempt_data() {
        // A non-empty situation sets up a failure before any reply, and those rows use status 0.
        // retryAfterMs of -1 means the outcome must carry no Retry-After value.
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("retryAfterMs"); // -1: none
        using Kind = AnalysisOutcome::Kind;
        const QByteArray none;
        // Mapping checked by the rows: 200 gives Analysed; 403 gives NothingDetected; 401 and a
        // missing token give SignedOut. 408, 429, 500, 502, 503 and 504 give ServiceBusy; 400,
        // 404, 413 and 415 give Refused; 201, 302, 501 and 505 give ServiceFailed.
        QTest::newRow("200") << "" << 200 << none << int(Kind::Analysed) << qint64(-1);
        QTest::newRow("200 not json")
            << "bad body" << 200 << none << int(Kind::BadReply) << qint64(-1);
        QTest::newRow("403") << "" << 403 << none << int(Kind::NothingDetected) << qint64(-1);
        QTest::newRow("401") << "" << 401 << none << int(Kind::SignedOut) << qint64(-1);
        for (const int busy : {408, 429, 500, 502, 503, 504})
            QTest::newRow(qPrintable(QString::number(busy)))
                << "" << busy << none << int(Kind::ServiceBusy) << qint64(-1);
        // A Retry-After of 7 seconds must come back as 7000 milliseconds.
        QTest::newRow("503 retry after 7")
            << "" << 503 << QByteArray("7") << int(Kind::ServiceBusy) << qint64(7000);
        // A Retry-After date already in the past yields 0 and not a negative delay.
        QTest::newRow("429 retry after a date long past")
            << "" << 429 << QByteArray("Wed, 21 Oct 2015 07:28:00 GMT") << int(Kind::ServiceBusy)
            << qint64(0);
        // Text that is neither seconds nor a date leaves retryAfter empty while the kind stays
        // ServiceBusy.
        QTest::newRow("503 retry after nonsense")
            << "" << 503 << QByteArray("soon") << int(Kind::ServiceBusy) << qint64(-1);
        for (const int refused : {400, 404, 413, 415})
            QTest::newRow(qPrintable(QString::number(refused)))
                << "" << refused << none << int(Kind::Refused) << qint64(-1);
        for (const int failed : {201, 302, 501, 505})
            QTest::newRow(qPrintable(QString::number(failed)))
                << "" << failed << none << int(Kind::ServiceFailed) << qint64(-1);
        QTest::newRow("no token") << "no token" << 0 << none << int(Kind::SignedOut) << qint64(-1);
        QTest::newRow("file gone")
            << "missing file" << 0 << none << int(Kind::FileUnreadable) << qint64(-1);
        QTest::newRow("connection refused")
            << "refused" << 0 << none << int(Kind::Unreachable) << qint64(-1);
        QTest::newRow("reset mid-upload")
            << "reset" << 0 << none << int(Kind::ConnectionBroken) << qint64(-1);
    }
    void outcomeOfEachAttempt() {
        QFETCH(QString, situation);
        QFETCH(int, status);
        QFETCH(QByteArray, retryAfter);
        QFETCH(int, kind);
        QFETCH(qint64, retryAfterMs);
        QString path = m_photo;
        HttpTestServer::Reply reply = HttpTestServer::json(
            status == 0 ? 200 : status, "Status",
            situation == QLatin1String("bad body")
                ? QByteArray("not json")
                : j("{'Species':'s','Fishes detected':1,'Good fishes':1,'Bad fishes':0,"
                    "'Image':''}"));
        if (!retryAfter.isEmpty())
            reply.headers.append({"Retry-After", retryAfter});
        if (situation == QLatin1String("no token"))
            m_secrets->entries.clear();
        if (situation == QLatin1String("missing file"))
            path = m_dir.filePath(QStringLiteral("gone.jpg"));
        if (situation == QLatin1String("refused")) {
            const quint16 port = closedLoopbackPort();
            QVERIFY(port != 0);
            DeploymentSettings settings;
            settings.analysisUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/post/").arg(port));
            setDeploymentSettings(settings);
        }
        if (situation == QLatin1String("reset")) {
            QFile file(m_photo);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4 * 1024 * 1024, 'x'));
            reply.resetAfterBytes = 64 * 1024;
        }
        m_server->enqueue(reply);

        DebugCapture debug;
        // analysePhoto returns an AnalysisOutcome that the test inspects directly, unlike
        // getAutoResult.
        const AnalysisOutcome outcome = runTask(m_controller->analysePhoto(path));
        QCOMPARE(int(outcome.kind), kind);
        QCOMPARE(outcome.retryAfter.has_value(), retryAfterMs >= 0);
        // The duration's count() is compared with the millisecond column, so the stored value
        // counts milliseconds.
        if (outcome.retryAfter)
            QCOMPARE(qint64(outcome.retryAfter->count()), retryAfterMs);
        QVERIFY(!m_controller->loading);
        // The species is only checked when the kind is Analysed, since the other kinds need not
        // carry one.
        if (outcome.kind == AnalysisOutcome::Kind::Analysed)
            QCOMPARE(outcome.species, QStringLiteral("s"));
        QVERIFY(!debug.contains(token));
    }
};

// QTEST_MAIN creates the application object and runs every private slot as a test. The moc include
// is needed because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestCameraController)
#include "test_camera_controller.moc"
