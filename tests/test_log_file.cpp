/*
 * Tests the log file that debug output is also written to. The console gets each message exactly,
 * while the file gets each line after a UTC time and appends to what is already there. Further
 * tests cover rotation at a byte cap over a fixed number of files, cutting a message too large for
 * a file, giving up after one console notice when the file cannot be written, emptying the file
 * when the older names are taken, and a full sign-in and analysis that must leave no secret in the
 * file. The helpers split file content into the texts of its lines, without their times, and build
 * fixed-size numbered messages.
 */
#include "app/facility_registration.h"
#include "controllers/analysis_outcome.h"
#include "controllers/auth_controller.h"
#include "controllers/camera_controller.h"
#include "core/debug_output.h"
#include "core/settings.h"
#include "credential_fixtures.h"
#include "platform/credential_keys.h"
#include "platform/facilities.h"
#include "platform/json_preferences_store.h"
#include "platform/rotating_log_file.h"
#include "platform/secret_store.h"
#include "support/http_test_server.h"
#include "support/memory_secret_store.h"
#include "support/recording_speech_synthesizer.h"
#include "support/run_task.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The texts of a log file's lines, each without its time. A line that does not start with an
// ISO-8601 UTC time stays whole behind "UNSTAMPED: ", so comparisons show it.
QStringList logTexts(const QByteArray& content) {
    // For example, "2020-01-01T00:00:00.000Z from an earlier run" gives the time as the first
    // capture and "from an earlier run" as the second.
    static const QRegularExpression stamped(
        QStringLiteral(R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z) (.*)$)"));
    QStringList texts;
    QStringList lines = QString::fromUtf8(content).split(QLatin1Char('\n'));
    // A file that ends in a newline would otherwise yield one empty last entry.
    if (lines.constLast().isEmpty())
        lines.removeLast();
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = stamped.match(line);
        const bool utc = match.hasMatch() &&
                         QDateTime::fromString(match.captured(1), Qt::ISODateWithMs).isValid();
        texts << (utc ? match.captured(2) : QStringLiteral("UNSTAMPED: ") + line);
    }
    return texts;
}

// What the console received, one entry per line as a reader of it sees them.
QStringList consoleLines(const DebugCapture& console) {
    // A message that holds newlines becomes several entries, just as the file stores it as several
    // lines.
    return console.messages().join(QLatin1Char('\n')).split(QLatin1Char('\n'));
}

QString numbered(int number) {
    // Every text has the same length: "message " (8), four digits, a space and 30 x's, 43
    // characters in all. numbered(7) starts "message 0007 ".
    return QStringLiteral("message %1 ").arg(number, 4, 10, QLatin1Char('0')) +
           QString(30, QLatin1Char('x'));
}

// The numbers of numbered() texts, in order; -1 for any other text.
QList<int> numbersIn(const QStringList& texts) {
    QList<int> numbers;
    for (const QString& text : texts)
        numbers << (text.startsWith(QLatin1String("message ")) ? text.mid(8, 4).toInt() : -1);
    return numbers;
}

QList<int> range(int first, int last) {
    // Both ends included: range(3, 5) gives 3, 4, 5.
    QList<int> numbers;
    for (int number = first; number <= last; ++number)
        numbers << number;
    return numbers;
}

enum class Obstacle { Folder, NamedPipe, FullDisk };

} // namespace

// Lets the Obstacle enum be carried in a QTest data column and read back with QFETCH.
Q_DECLARE_METATYPE(Obstacle)

class TestLogFile : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    QString logPath(int generation = 0) const {
        // Generation 0 is the plain name, and generation 2 is the plain name followed by ".2".
        const QString path = m_dir->filePath(QLatin1String(RotatingLogFile::fileName));
        return generation == 0 ? path : path + u'.' + QString::number(generation);
    }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void cleanup() {
        // The installed log file is released before its folder is deleted.
        Facilities::clear();
        m_dir.reset();
    }

    // The console keeps its exact lines (and a capture still gets them); the file gets them
    // too, every line after its time, appended to what an earlier run left.
    void consoleExactFileStamped() {
#ifdef Q_OS_UNIX
        // An earlier line, which must still be first after this run's lines are appended.
        writeFileContent(logPath(), "2020-01-01T00:00:00.000Z from an earlier run\n");
        Facilities::setLogFile(std::make_unique<RotatingLogFile>(logPath()));

        const QString consolePath = m_dir->filePath(QStringLiteral("console.txt"));
        // Flushed so nothing buffered before the redirect ends up in the console file.
        std::fflush(stdout);
        const int savedOutput = ::dup(STDOUT_FILENO);
        // Standard output is pointed at this file through its descriptor; the saved copy lets it
        // be put back later.
        const int consoleFile =
            ::open(QFile::encodeName(consolePath).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(savedOutput >= 0 && consoleFile >= 0);
        ::dup2(consoleFile, STDOUT_FILENO);
        ::close(consoleFile);
        debugPrint(QStringLiteral("Getting the result"));
        debugPrint(QStringLiteral("\nThe status code is : 500"));
        debugPrintUtf8("caf\xc3\xa9 on two\nlines");
        // Flushed again before the original output is restored, so every printed line reaches the
        // console file.
        std::fflush(stdout);
        ::dup2(savedOutput, STDOUT_FILENO);
        ::close(savedOutput);
        {
            // While a capture is active its messages go to the capture instead of the console, and
            // the file still gets them.
            DebugCapture capture;
            debugPrint(QStringLiteral("while captured"));
            QCOMPARE(capture.messages(), QStringList{QStringLiteral("while captured")});
        }

        // The console keeps the message's leading newline as an empty line and prints "café" as
        // its UTF-8 bytes, unchanged.
        QCOMPARE(fileContent(consolePath),
                 QByteArray("Getting the result\n\nThe status code is : 500\ncaf\xc3\xa9 on "
                            "two\nlines\n"));
        // The file splits every message at its newlines and stamps each line, including the empty
        // one.
        QCOMPARE(
            logTexts(fileContent(logPath())),
            (QStringList{QStringLiteral("from an earlier run"),
                         QStringLiteral("Getting the result"), QString(),
                         QStringLiteral("The status code is : 500"), QStringLiteral("café on two"),
                         QStringLiteral("lines"), QStringLiteral("while captured")}));
#else
        QSKIP("redirects the standard output by its descriptor");
#endif
    }

    // Full files move up one name at a time; three files are kept, each within the cap, each
    // filled to it, and no line is lost or split between the files that remain.
    void rotatesAtTheCap() {
        constexpr qint64 cap = 1024;
        DebugCapture console;
        // A cap of 1024 bytes and three files: the current one plus the names ending in .1 and .2.
        Facilities::setLogFile(std::make_unique<RotatingLogFile>(logPath(), cap, 3));
        // Each file line is a 24-character time, a space, 43 characters and a newline, 69 bytes in
        // all; 14 lines (966 bytes) fit under the cap but 15 (1035) do not. So 200 messages fill
        // more than three files and the oldest are dropped.
        const int last = 199;
        for (int number = 0; number <= last; ++number)
            debugPrint(numbered(number));

        // No fourth generation is ever created.
        QVERIFY(!QFileInfo::exists(logPath(3)));
        QStringList texts;
        for (int generation = 2; generation >= 0; --generation) {
            const QByteArray content = fileContent(logPath(generation));
            QVERIFY2(content.size() <= cap, qPrintable(logPath(generation)));
            if (generation > 0) {
                const qsizetype lineSize = content.indexOf('\n') + 1;
                // A rotated file is full: one more line of the same size would have gone over the
                // cap.
                QVERIFY2(content.size() + lineSize > cap, qPrintable(logPath(generation)));
            }
            texts += logTexts(content);
        }
        const QList<int> numbers = numbersIn(texts);
        // The oldest messages have been dropped, and the numbers that remain run without a gap to
        // the last one.
        QVERIFY(numbers.constFirst() > 0);
        QCOMPARE(numbers, range(numbers.constFirst(), last));
        for (const QString& text : texts)
            QCOMPARE(text, numbered(numbersIn({text}).constFirst()));
        QCOMPARE(console.messages().size(), last + 1);
    }

    void messageLargerThanAFileIsCut_data() {
        QTest::addColumn<QString>("message");
        QTest::newRow("plain text") << QString(5000, QLatin1Char('y'));
        // 3000 two-byte letters make 6000 UTF-8 bytes, so the cut must not fall inside a letter.
        QTest::newRow("two-byte letters") << QString(3000, QChar(0xE9));
    }
    void messageLargerThanAFileIsCut() {
        QFETCH(QString, message);
        constexpr qint64 cap = 1024;
        DebugCapture console;
        Facilities::setLogFile(std::make_unique<RotatingLogFile>(logPath(), cap, 3));
        debugPrint(QStringLiteral("before"));
        debugPrint(message);
        debugPrint(QStringLiteral("after"));

        // The oversized message gets a file of its own: "before" has been rotated to .2, the cut
        // message is in .1, and "after" starts the current file.
        QCOMPARE(logTexts(fileContent(logPath(2))), QStringList{QStringLiteral("before")});
        QCOMPARE(logTexts(fileContent(logPath())), QStringList{QStringLiteral("after")});
        const QByteArray cut = fileContent(logPath(1));
        QVERIFY(cut.size() <= cap);
        QVERIFY(cut.isValidUtf8());
        const QStringList texts = logTexts(cut);
        QCOMPARE(texts.size(), 1);
        const QString note =
            QStringLiteral(" [cut: the message had %1 bytes]").arg(message.toUtf8().size());
        QVERIFY2(texts[0].endsWith(note), qPrintable(texts[0].right(80)));
        // What is left before the note is an unchanged start of the original message.
        QVERIFY(message.startsWith(texts[0].chopped(note.size())));
        // The console still receives the message whole.
        QCOMPARE(console.messages()[1], message);
    }

    // A file that cannot be opened or written is given up after one console line; every
    // message still reaches the console and the program goes on.
    void givesUpQuietly_data() {
        QTest::addColumn<Obstacle>("obstacle");
        QTest::newRow("a folder in its place") << Obstacle::Folder;
        QTest::newRow("a named pipe nobody reads") << Obstacle::NamedPipe;
        QTest::newRow("a full disk") << Obstacle::FullDisk;
    }
    void givesUpQuietly() {
        QFETCH(Obstacle, obstacle);
        switch (obstacle) {
        case Obstacle::Folder:
            QVERIFY(QDir().mkdir(logPath()));
            break;
        case Obstacle::NamedPipe:
#ifdef Q_OS_UNIX
            // A FIFO at the log's path that no process ever reads.
            QCOMPARE(::mkfifo(QFile::encodeName(logPath()).constData(), 0600), 0);
            break;
#else
            QSKIP("named pipes in the file system are a Unix thing");
#endif
        case Obstacle::FullDisk:
            // Every write to this device fails as on a full disk.
            if (!QFileInfo::exists(QStringLiteral("/dev/full")))
                QSKIP("no /dev/full here");
            // A symbolic link from the log's path to the device, so the file opens but every write
            // fails.
            QVERIFY(QFile::link(QStringLiteral("/dev/full"), logPath()));
            break;
        }

        DebugCapture console;
        auto file = std::make_unique<RotatingLogFile>(logPath());
        // Keeps a reference to the file before ownership passes to Facilities.
        const RotatingLogFile& log = *file;
        Facilities::setLogFile(std::move(file));
        const QStringList messages = {QStringLiteral("first"), QStringLiteral("second"),
                                      QStringLiteral("third")};
        for (const QString& message : messages)
            debugPrint(message);

        // The file has stopped writing after the failure.
        QVERIFY(!log.isWriting());
        QStringList lines = console.messages();
        const QStringList notices = lines.filter(QStringLiteral("Log file "));
        // Exactly one notice, naming the path in native form and saying the log goes to the
        // console only.
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices[0].contains(QDir::toNativeSeparators(logPath())) &&
                     notices[0].contains(QStringLiteral("console only")),
                 qPrintable(notices[0]));
        lines.removeAll(notices[0]);
        // With the notice removed, the console holds every message in order.
        QCOMPARE(lines, messages);
        if (obstacle == Obstacle::Folder)
            QVERIFY(QDir(logPath()).isEmpty());
        QCOMPARE(
            QDir(m_dir->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System),
            QStringList{QLatin1String(RotatingLogFile::fileName)});
    }

    // When the older names are taken by folders the full file is emptied instead: the log
    // stays within its cap and goes on, saying what happened.
    void fileThatCannotMoveIsEmptied() {
        constexpr qint64 cap = 1024;
        // Folders at both older names leave the full file nowhere to be renamed to.
        QVERIFY(QDir().mkdir(logPath(1)));
        QVERIFY(QDir().mkdir(logPath(2)));
        DebugCapture console;
        Facilities::setLogFile(std::make_unique<RotatingLogFile>(logPath(), cap, 3));
        const int last = 39;
        // 40 lines of 69 bytes are 2760 bytes, well over the cap, so the file has to be emptied at
        // least once.
        for (int number = 0; number <= last; ++number)
            debugPrint(numbered(number));

        const QByteArray content = fileContent(logPath());
        QVERIFY(content.size() <= cap);
        QVERIFY(QFileInfo(logPath(1)).isDir() && QDir(logPath(1)).isEmpty());
        QVERIFY(QFileInfo(logPath(2)).isDir() && QDir(logPath(2)).isEmpty());
        const QStringList notices = console.messages().filter(QStringLiteral("emptied"));
        QVERIFY(!notices.isEmpty());
        QStringList texts = logTexts(content);
        // The latest notice is also written into the emptied file, as one of its lines.
        QVERIFY2(texts.contains(notices.constLast()), qPrintable(texts.join(u'|')));
        texts.removeAll(notices.constLast());
        const QList<int> numbers = numbersIn(texts);
        // After the notice, the numbers run without a gap up to the last message.
        QCOMPARE(numbers, range(numbers.constFirst(), last));
    }

    // A sign-in and an analysis against loopback services with the log file installed as the
    // application installs it: neither the password nor the tokens reach the file, the picture
    // shows as its length, and the file holds what the console held, line for line, timed.
    void signInAndAnalysisLeaveNoSecret() {
        // Values that appear nowhere else, so finding them in the log can only mean they leaked.
        const QString password = QStringLiteral("pw-3f9c1e-secret");
        const QString access = QStringLiteral("acc-5e2f9a71c3");
        const QString refresh = QStringLiteral("ref-8b04d6e2aa");
        // The application data folder is the test folder, so the log registered below lands at
        // logPath().
        Facilities::setAppDataFolder(std::make_unique<FixedAppDataFolder>(m_dir->path()));
        Facilities::setPreferences(std::make_unique<JsonPreferencesStore>());
        Facilities::setSecretStore(std::make_unique<MemorySecretStore>());
        RecordingSpeechSynthesizer* speech = nullptr;
        installRecordingSpeech(speech);
        // Installs the log file the way the application registers it.
        registerFacilities({logFileRegistration()});

        HttpTestServer server;
        // The first queued response answers the sign-in with the access and refresh tokens.
        server.enqueue(HttpTestServer::json(200, "OK",
                                            R"({"token":{"access":")" + access.toUtf8() +
                                                R"(","refresh":")" + refresh.toUtf8() + R"("}})"));
        // 150000 bytes encode to 150000 / 3 * 4 = 200000 Base64 characters, the length the log is
        // expected to show.
        const QByteArray picture = QByteArray(150000, '\x7f').toBase64();
        const QByteArray head = R"({"Species":"sardine","Fishes detected":2,"Good fishes":2,)"
                                R"("Bad fishes":0,"Image":)";
        const QByteArray tail = R"(,"input_image_url":null,"result_image_url":null})";
        // The second queued response answers the analysis with the large picture in its Image
        // field.
        server.enqueue(HttpTestServer::json(200, "OK", head + '"' + picture + '"' + tail));
        DeploymentSettings settings;
        settings.authBaseUrl = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
        settings.analysisUrl = server.url(QStringLiteral("/post/"));
        setDeploymentSettings(settings);
        const QString photo = m_dir->filePath(QStringLiteral("shot_01.jpg"));
        writeFileContent(photo, "not really a jpeg");

        // The capture begins just before the sign-in, so it holds the same lines as the file.
        DebugCapture console;
        AuthController auth;
        auth.emailController.setText(QStringLiteral("operator@example.com"));
        auth.passwordController.setText(password);
        runTask(auth.loginUser());
        MyCameraController camera;
        const AnalysisOutcome outcome = runTask(camera.analysePhoto(photo));

        // The secrets were in play: sent, stored and used.
        QCOMPARE(outcome.kind, AnalysisOutcome::Kind::Analysed);
        QCOMPARE(server.requests().size(), 2);
        // The password was sent in the first request's body, and the second request carried the
        // access token as a bearer token.
        QVERIFY(server.requests()[0].body.contains(password.toUtf8()));
        QCOMPARE(server.requests()[1].header("Authorization"), "Bearer " + access.toUtf8());
        // The refresh token was stored, so it was in play when the log was written.
        QCOMPARE(runTask(Facilities::secretStore().read(CredentialKeys::refreshToken)),
                 std::optional<QString>(refresh));

        const QByteArray log = fileContent(logPath());
        for (const QByteArray& secret :
             {password.toUtf8(), access.toUtf8(), refresh.toUtf8(), picture.left(64)})
            QVERIFY2(!log.contains(secret), secret.constData());
        const QStringList texts = logTexts(log);
        QVERIFY(texts.contains(QStringLiteral("Login Successful!")));
        QVERIFY2(
            texts.contains(QString::fromUtf8(head + R"("<base64, 200000 characters>")" + tail)),
            qPrintable(texts.join(u'|')));
        // The file holds exactly the console's lines, in order, each with its time stripped.
        QCOMPARE(texts, consoleLines(console));
    }
};

QTEST_MAIN(TestLogFile)
#include "test_log_file.moc"
