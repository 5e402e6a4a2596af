/*
 * Tests the JSON-backed preferences store against real files in a temporary folder, both through
 * TokenManager and through the store's own load, get, set and remove. Each test gets a fresh
 * QTemporaryDir and a FixedAppDataFolder inside it, and restart() installs a new store in
 * Facilities; cleanup tears these shared registries down again. The helpers in the anonymous
 * namespace build contents at the edges of the size and nesting limits, and describe an entry by
 * its type and content so that an entry set aside can be compared with what stood there. They can
 * also take every file descriptor to cause a read failure that passes by itself. Data rows cover
 * damaged entries, which must be set aside once with one debug line that never quotes them, and
 * usable ones, which must stay untouched.
 */
#include "app/my_app.h"
#include "core/async.h"
#include "core/debug_output.h"
#include "core/service_registry.h"
#include "core/settings.h"
#include "credential_fixtures.h"
#include "gui/banner_presenter.h"
#include "gui/banner_widget.h"
#include "gui/navigator.h"
#include "platform/credential_keys.h"
#include "platform/facilities.h"
#include "platform/json_preferences_store.h"
#include "platform/token_manager.h"
#include "screens/home_screen.h"
#include "screens/login_screen.h"
#include "support/app_window.h"
#include "support/http_test_server.h"
#include "support/memory_secret_store.h"
#include "support/recording_speech_synthesizer.h"
#include "utils/routes.h"
#include "widgets/hint_line_edit.h"
#include "widgets/icon_text_field.h"
#include "widgets/user_badge.h"
#include "widgets/user_icon.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using Email = std::optional<QString>;

namespace {

namespace fs = std::filesystem;

// In every damaged content: the debug line about it must not quote it.
const QByteArray marker = "MARK-3f9c";

// The name a set-aside entry must have: the file's name, ".damaged-", eight digits, 'T', six
// digits and 'Z', then optionally a dash and a number, which lets two entries set aside within the
// same second both be kept.
const QRegularExpression
    setAsideName(QStringLiteral(R"(^preferences\.json\.damaged-\d{8}T\d{6}Z(-\d+)?$)"));

// Goes through QFile::encodeName so std::filesystem sees the same bytes as the Qt calls on the
// same path, which matters for names outside ASCII.
fs::path nativePath(const QString& path) {
    return fs::path(QFile::encodeName(path).toStdString());
}

// A valid preferences object of exactly `size` bytes.
QByteArray jsonOfSize(qint64 size) {
    // The head carries the marker and opens the "pad" string, so the padding is plain 'x' bytes
    // and the object stays valid JSON at any size.
    const QByteArray head = R"({"zelbrin.user_email":"MARK-3f9c@example.com","pad":")";
    const QByteArray tail = R"("})";
    // The padding is the requested size minus the head and tail, so the result is exactly `size`
    // bytes. For maxFileSize and maxFileSize + 1 the two files differ only by one 'x', which puts
    // the rows on either side of the limit.
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}

// A preferences object with `depth` containers one inside the other, itself included.
QByteArray nestedJson(int depth) {
    // The outer object counts as one level, so depth - 1 brackets open and close inside it.
    // nestedJson(1024) gives the object plus 1023 arrays, 1024 containers in all; nestedJson(1025)
    // gives one more.
    return R"({"zelbrin.user_email":"MARK-3f9c@example.com","deep":)" + QByteArray(depth - 1, '[') +
           QByteArray(depth - 1, ']') + '}';
}

// A picture's header and then noise, NUL bytes included; the same bytes every run.
QByteArray binaryGarbage() {
    // The header's first byte cannot start a UTF-8 sequence, so the rows expect the UTF-8 check to
    // reject this content.
    QByteArray bytes("\x89PNG\r\n\x1a\n");
    // A fixed seed, so the same 4,096 bytes come out on every run and any failure can be repeated.
    quint32 state = 0x2545f491;
    for (int i = 0; i < 4096; ++i) {
        // A linear congruential step. Only the top byte of each state is kept, because the low
        // bits of such a generator repeat over short cycles.
        state = state * 1664525u + 1013904223u;
        bytes += char(state >> 24);
    }
    // The marker goes at the end, after the noise, so the test can check that the debug line does
    // not quote the content.
    return bytes + marker;
}

// An entry's type and content, whatever its name: what setting it aside must keep.
QString describeEntry(const QString& path) {
    // The error_code overloads keep a missing entry or an unreadable link from throwing; a missing
    // path comes back as not_found.
    std::error_code code;
    // symlink_status does not follow links, so a link is described by its own target and not by
    // what it points at. Setting a link aside must therefore keep the link itself.
    const fs::file_status status = fs::symlink_status(nativePath(path), code);
    switch (status.type()) {
    case fs::file_type::not_found:
        return QStringLiteral("nothing");
    case fs::file_type::symlink:
        return QStringLiteral("link to ") +
               QString::fromStdString(fs::read_symlink(nativePath(path), code).string());
    case fs::file_type::fifo:
        return QStringLiteral("named pipe");
    // Folders are described by their entries, sorted by name and described recursively, so a
    // folder moved with all its contents still gives the same string.
    case fs::file_type::directory: {
        QStringList inside;
        const QStringList names = QDir(path).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& name : names)
            inside << name + QStringLiteral(": ") + describeEntry(path + QLatin1Char('/') + name);
        return QStringLiteral("folder {%1}").arg(inside.join(QStringLiteral(", ")));
    }
    // Size plus SHA-256 lets two files be compared exactly without putting their content, marker
    // included, into a test message.
    case fs::file_type::regular: {
        const QByteArray content = fileContent(path);
        return QStringLiteral("file of %1 bytes, sha256 %2")
            .arg(content.size())
            .arg(QString::fromLatin1(
                QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));
    }
    // Devices, sockets and any other type end up here.
    default:
        return QStringLiteral("other");
    }
}

// While it lives, this process can open no file: a failure that passes by itself. The limit
// on descriptors is lowered to those in use and every free one below it taken, so an open
// fails while the event loop still polls what it has.
class NoFileCanBeOpened {
public:
    // Steps in order: start every pool thread, save the limit, find the highest open descriptor,
    // lower the soft limit to just above it, then fill every free slot below it. After that no
    // open can succeed, while the descriptors already open keep working.
    NoFileCanBeOpened() {
        // Every thread the pool may use is made beforehand (they never expire, see
        // initTestCase): a new one would need descriptors of its own. Each job waits until all
        // have started, so each runs on a thread of its own.
        QThreadPool* const pool = QThreadPool::globalInstance();
        // Idle threads never expire (initTestCase), so once this many threads exist, later jobs
        // reuse them.
        const int threads = pool->maxThreadCount();
        QSemaphore started;
        QSemaphore go;
        QList<QFuture<void>> jobs;
        for (int i = 0; i < threads; ++i) {
            // No job can finish before `go` is released, so the pool has to start a separate
            // thread for each job instead of reusing one.
            jobs << QtConcurrent::run(pool, [&started, &go] {
                started.release();
                go.acquire();
            });
        }
        // Waits until every job is running, which means every thread exists, and only then lets
        // them all finish.
        started.acquire(threads);
        go.release(threads);
        for (QFuture<void>& job : jobs)
            job.waitForFinished();
        // Saved so the destructor can put back both the soft and the hard limit.
        getrlimit(RLIMIT_NOFILE, &m_original);
        int highest = -1;
        // F_GETFD succeeds only on an open descriptor. The scan stops at the current soft limit,
        // capped at 65,536 so that a huge limit cannot make the loop long.
        for (int descriptor = 0; descriptor < int(std::min<rlim_t>(m_original.rlim_cur, 65536));
             ++descriptor) {
            if (::fcntl(descriptor, F_GETFD) != -1)
                highest = descriptor;
        }
        rlimit tight = m_original;
        // New soft limit is highest + 1. For example, with 0–9 open except 5, highest is 9, the
        // limit becomes 10, and only slot 5 is left to fill.
        tight.rlim_cur = rlim_t(highest + 1);
        // If nothing is open or the limit cannot be lowered, the object stays inactive. The tests
        // check active() before relying on it.
        if (highest < 0 || setrlimit(RLIMIT_NOFILE, &tight) != 0)
            return;
        // dup returns the lowest free descriptor, so repeated calls fill every gap below the limit
        // until one fails.
        for (int filler = ::dup(highest); filler >= 0; filler = ::dup(highest))
            m_fillers.push_back(filler);
        // Active only when the last dup failed because the table was full, not for some other
        // reason.
        m_active = errno == EMFILE;
    }
    // The fillers are closed before the limit goes back up, so the process returns to the
    // descriptors it had before.
    ~NoFileCanBeOpened() {
        for (const int filler : m_fillers)
            ::close(filler);
        setrlimit(RLIMIT_NOFILE, &m_original);
    }
    // A copy would close the same fillers and restore the limit a second time, so copying is not
    // allowed.
    NoFileCanBeOpened(const NoFileCanBeOpened&) = delete;
    NoFileCanBeOpened& operator=(const NoFileCanBeOpened&) = delete;
    bool active() const { return m_active; }

private:
    rlimit m_original{};
    // Descriptors taken by the constructor, closed only by the destructor.
    std::vector<int> m_fillers;
    bool m_active = false;
};

} // namespace

// The preferences half of the credential store on real files in a temporary folder.
class TestPreferencesStore : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_temp;
    // The store's folder. Its lookups() count is how the tests tell how many times the store went
    // to the file.
    std::unique_ptr<FixedAppDataFolder> m_folder;
    // Points at the store that Facilities owns. It is valid only until the next restart or
    // cleanup.
    JsonPreferencesStore* m_store = nullptr;

    // A folder with a space in its name, inside another folder; neither exists until a test or the
    // store creates it.
    QString folderPath() const { return m_temp->filePath(QStringLiteral("Zelbrin/Zelbrin App")); }
    QString filePath() const { return folderPath() + QStringLiteral("/preferences.json"); }

    // A new run: a fresh store object on the same file.
    void restart() {
        // The pointer is taken before the move, since after the move the unique_ptr is empty and
        // Facilities owns the store.
        auto store = std::make_unique<JsonPreferencesStore>(*m_folder);
        m_store = store.get();
        Facilities::setPreferences(std::move(store));
    }

    // Creates the folder first, because writing a file into a missing folder would fail.
    void writePreferencesFile(const QByteArray& content) {
        QVERIFY(QDir().mkpath(folderPath()));
        writeFileContent(filePath(), content);
    }

    // Runs TokenManager's read to completion and gives the optional address, as every caller in
    // this file sees it.
    static Email email() { return runTask(TokenManager::getUserEmail()); }

    // Names of the entries set aside in the folder.
    QStringList setAsideNames() const {
        // Hidden and System are included so that a named pipe or a dangling link that was set
        // aside is still listed; sorting by name keeps list comparisons stable.
        return QDir(folderPath())
            .entryList({QStringLiteral("preferences.json.damaged-*")},
                       QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Name);
    }

    // Puts an unusable entry of the given kind where the file belongs (a file holding `content`
    // when the kind is "file").
    void placeDamage(const QString& kind, const QByteArray& content, const QString& path) {
        // Creates the parent folder, which also lets the long-path test place damage in a folder
        // that does not exist yet.
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        const QByteArray encoded = QFile::encodeName(path);
        // A file is read back so the row is known to hold exactly the intended bytes before the
        // store sees them.
        if (kind == QLatin1String("file")) {
            writeFileContent(path, content);
            QCOMPARE(fileContent(path), content);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path + QStringLiteral("/inner")));
            writeFileContent(path + QStringLiteral("/inner/note.json"), marker);
        } else if (kind == QLatin1String("named pipe")) {
            // Opening a named pipe for reading waits for a writer, so the store must recognise
            // this entry without reading it.
            QCOMPARE(::mkfifo(encoded.constData(), 0600), 0);
        } else if (kind == QLatin1String("link to /dev/zero")) {
            // A link to a device that never runs out of bytes; reading through it would never
            // reach an end.
            QVERIFY(QFileInfo(QStringLiteral("/dev/zero")).exists());
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else if (kind == QLatin1String("link to a named pipe")) {
            // The pipe sits outside the preferences folder, so only the link is in the file's
            // place and only the link may be moved.
            const QByteArray pipe = QFile::encodeName(m_temp->filePath(QStringLiteral("pipe")));
            QCOMPARE(::mkfifo(pipe.constData(), 0600), 0);
            QVERIFY(QFile::link(QString::fromLocal8Bit(pipe), path));
        } else if (kind == QLatin1String("link that loops")) {
            std::error_code code;
            // The relative target resolves within the link's own folder, back to the link itself,
            // so following it never ends.
            fs::create_symlink("preferences.json", nativePath(path), code);
            QVERIFY2(!code, code.message().c_str());
        } else {
            // An unknown kind fails at once, so a misspelt row cannot pass without placing
            // anything.
            QFAIL(qPrintable(kind));
        }
    }

    // The rows of damage: what is put in the file's place, and what the debug line says of it.
    static void damageRows() {
        // Rows shared by two data functions. `reason` is a phrase the single debug line must
        // contain, and `content` is used only when the kind is "file".
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        const QString file = QStringLiteral("file");
        const QString notJson = QStringLiteral("not valid JSON");
        const QString tooLarge = QStringLiteral("larger than 16 MB");
        QTest::newRow("broken JSON")
            << file << QByteArray(R"({"zelbrin.user_email": "MARK-3f9c@b.c")") << notJson;
        QTest::newRow("truncated JSON")
            << file << QByteArray(R"({"zelbrin.user_email":"MARK-3f9c@b.c","theme":{"dark":tr)")
            << notJson;
        QTest::newRow("blank") << file << QByteArray("  \n") << notJson;
        // NUL bytes are valid UTF-8, so this row reaches the JSON parser and is reported as not
        // JSON.
        QTest::newRow("zeros") << file << QByteArray(4096, '\0') << notJson;
        // A lone 0xE9 byte is not a valid UTF-8 sequence, so the UTF-8 check rejects this before
        // any JSON parsing.
        QTest::newRow("not UTF-8")
            << file << QByteArray("{\"zelbrin.user_email\":\"caf\xe9 MARK-3f9c\"}")
            << QStringLiteral("not valid UTF-8");
        QTest::newRow("binary garbage")
            << file << binaryGarbage() << QStringLiteral("not valid UTF-8");
        QTest::newRow("nesting one level over the limit")
            << file << nestedJson(1025) << QStringLiteral("too deeply nested");
        QTest::newRow("nesting far over the limit")
            << file << nestedJson(100000) << QStringLiteral("too deeply nested");
        // One byte past JsonPreferencesStore::maxFileSize; the matching row in
        // usableFileIsLeftAlone sits exactly on the limit.
        QTest::newRow("one byte over 16 MB")
            << file << jsonOfSize(JsonPreferencesStore::maxFileSize + 1) << tooLarge;
        QTest::newRow("20 MB") << file << jsonOfSize(20 * 1024 * 1024) << tooLarge;
        QTest::newRow("folder") << QStringLiteral("folder") << QByteArray()
                                << QStringLiteral("a folder");
        QTest::newRow("named pipe")
            << QStringLiteral("named pipe") << QByteArray() << QStringLiteral("a named pipe");
        QTest::newRow("link to /dev/zero")
            << QStringLiteral("link to /dev/zero") << QByteArray() << QStringLiteral("a device");
        QTest::newRow("link to a named pipe") << QStringLiteral("link to a named pipe")
                                              << QByteArray() << QStringLiteral("a named pipe");
        QTest::newRow("link that loops")
            << QStringLiteral("link that loops") << QByteArray() << QStringLiteral("loops");
    }

private Q_SLOTS:
    void initTestCase() {
        // Sets up the application's shared configuration once, before every test.
        MyApp::configure();
        // Idle pool threads stay: a test that forbids opening files must not need a new one.
        QThreadPool::globalInstance()->setExpiryTimeout(-1);
    }

    void init() {
        // A new temporary folder for each test, so files, set-aside entries and links never carry
        // over from one test to the next.
        m_temp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_temp->isValid());
        m_folder = std::make_unique<FixedAppDataFolder>(folderPath());
        restart();
    }

    void cleanup() {
        // Shared registries and settings are cleared before the store goes, and the store goes
        // before m_folder and the temporary folder it was made from.
        ServiceRegistry::clear();
        setDeploymentSettings(DeploymentSettings());
        Facilities::clear();
        m_store = nullptr;
        m_folder.reset();
        m_temp.reset();
    }

    void savedAddressIsReadBackInThisRunAndTheNext() {
        // A first read with no file gives no address and creates no file.
        QCOMPARE(email(), Email());
        QVERIFY(!QFile::exists(filePath()));

        // Non-ASCII letters check that the file holds raw UTF-8 in a compact object, not escaped
        // text.
        const QString address = QStringLiteral("zoë.operator@exämple.com");
        runTask(TokenManager::saveUserEmail(address));
        QCOMPARE(email(), Email(address));
        // One compact UTF-8 object with the prefixed member.
        QCOMPARE(fileContent(filePath()),
                 QByteArray(R"({"zelbrin.user_email":"zoë.operator@exämple.com"})"));

        // Reads never go back to the file once it is loaded.
        writeFileContent(filePath(), "not json at all");
        // The file was overwritten with junk after loading, yet the cached value is still
        // returned.
        QCOMPARE(email(), Email(address));

        // Valid content is written back before restart; the new store must load the address from
        // the file.
        writeFileContent(filePath(), R"({"zelbrin.user_email":"zoë.operator@exämple.com"})");
        restart();
        QCOMPARE(email(), Email(address));
    }

    void secondSaveReplacesTheFirst() {
        runTask(TokenManager::saveUserEmail(QStringLiteral("first@example.com")));
        runTask(TokenManager::saveUserEmail(QStringLiteral("second@example.com")));
        QCOMPARE(email(), Email(QStringLiteral("second@example.com")));
        restart();
        QCOMPARE(email(), Email(QStringLiteral("second@example.com")));
        QCOMPARE(fileContent(filePath()),
                 QByteArray(R"({"zelbrin.user_email":"second@example.com"})"));
    }

    void readRightAfterAnUnawaitedSaveSeesTheNewAddress_data() {
        QTest::addColumn<bool>("loadedBefore");
        QTest::newRow("store already loaded") << true;
        // The save and the read then wait for the same load, and resume in that order.
        QTest::newRow("first requests of the run") << false;
    }

    void readRightAfterAnUnawaitedSaveSeesTheNewAddress() {
        QFETCH(bool, loadedBefore);
        writePreferencesFile(R"({"zelbrin.user_email":"old@example.com"})");
        if (loadedBefore) {
            runTask(m_store->load());
        }

        // spawn starts the save without waiting. When the store is already loaded, the in-memory
        // value has changed before spawn returns.
        spawn(TokenManager::saveUserEmail(QStringLiteral("new@example.com")));
        if (loadedBefore) {
            QCOMPARE(m_store->get(CredentialKeys::userEmail),
                     Email(QStringLiteral("new@example.com")));
        }
        QCOMPARE(email(), Email(QStringLiteral("new@example.com")));
        // The save was not awaited, so the file is checked repeatedly until the write has landed.
        QTRY_COMPARE(fileContent(filePath()),
                     QByteArray(R"({"zelbrin.user_email":"new@example.com"})"));
    }

    void fileWithoutAnObjectGivesAnEmptyStore_data() {
        // "missing" writes nothing at all; each other row is a file whose content is empty or
        // valid JSON that is not an object.
        QTest::addColumn<std::optional<QByteArray>>("content");
        QTest::newRow("missing") << std::optional<QByteArray>();
        QTest::newRow("empty") << std::optional<QByteArray>(QByteArray());
        QTest::newRow("array") << std::optional<QByteArray>(R"(["zelbrin.user_email","a@b.c"])");
        QTest::newRow("string") << std::optional<QByteArray>(R"("zelbrin.user_email")");
        QTest::newRow("number") << std::optional<QByteArray>("42");
        QTest::newRow("null") << std::optional<QByteArray>("null");
    }

    void fileWithoutAnObjectGivesAnEmptyStore() {
        QFETCH(std::optional<QByteArray>, content);
        // Only rows with content get a file; for "missing", both the file and its folder stay
        // absent.
        if (content)
            writePreferencesFile(*content);
        QCOMPARE(email(), Email());
        // The next change replaces the file with an object holding only what was set since.
        runTask(TokenManager::saveUserEmail(QStringLiteral("a@b.c")));
        QCOMPARE(fileContent(filePath()), QByteArray(R"({"zelbrin.user_email":"a@b.c"})"));
    }

    void membersWithoutThePrefixAreInvisibleButKept() {
        // Only members named with the "zelbrin." prefix are visible as keys; the others must stay
        // in the file as they are.
        writePreferencesFile(
            R"({"user_email":"foreign@example.com","theme":{"dark":true},"zelbrin.count":3})");
        QCOMPARE(email(), Email());
        // The key "count" maps to "zelbrin.count", which holds a number, so get gives nothing
        // because it returns only text.
        QCOMPARE(m_store->get(QStringLiteral("count")), Email()); // not a text

        runTask(TokenManager::saveUserEmail(QStringLiteral("me@example.com")));
        // Removing "count" succeeds, so the file keeps three members: the two unprefixed ones plus
        // the new zelbrin.user_email. The three read at first, minus zelbrin.count, plus
        // zelbrin.user_email, gives three.
        QVERIFY(runTask(m_store->remove(QStringLiteral("count"))));
        const QJsonObject written = QJsonDocument::fromJson(fileContent(filePath())).object();
        QCOMPARE(written.value(QStringLiteral("user_email")).toString(),
                 QStringLiteral("foreign@example.com"));
        QCOMPARE(written.value(QStringLiteral("theme")).toObject().value(QStringLiteral("dark")),
                 QJsonValue(true));
        QCOMPARE(written.value(QStringLiteral("zelbrin.user_email")).toString(),
                 QStringLiteral("me@example.com"));
        QCOMPARE(written.size(), 3);
        QCOMPARE(email(), Email(QStringLiteral("me@example.com")));
    }

    // A file that is there but can never be used is moved aside, whatever it is, and the store
    // starts empty: sign-in then works and writes a fresh file.
    void damagedFileIsSetAsideAndTheStoreStartsEmpty_data() { damageRows(); }

    void damagedFileIsSetAsideAndTheStoreStartsEmpty() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        placeDamage(kind, content, filePath());
        // A QVERIFY inside placeDamage leaves only that helper, so the test stops here if placing
        // the damage failed.
        if (QTest::currentTestFailed())
            return;
        // Recorded before the store runs, so the entry set aside can be checked as the same thing,
        // not only something with the right name.
        const QString before = describeEntry(filePath());

        // Capturing starts after the damage is placed, so only the store's own lines are counted.
        DebugCapture debug;
        QCOMPARE(email(), Email());
        QCOMPARE(debug.messages().size(), 1);
        const QString line = debug.messages().first();
        QVERIFY2(line.contains(reason), qPrintable(line));
        QVERIFY2(line.contains(QStringLiteral("set aside")), qPrintable(line));
        // Whatever the damaged content is, its marker must not show up in the log.
        QVERIFY2(!line.contains(QString::fromLatin1(marker)), qPrintable(line));
        const QStringList aside = setAsideNames();
        QCOMPARE(aside.size(), 1);
        QVERIFY2(setAsideName.match(aside.first()).hasMatch(), qPrintable(aside.first()));
        // The debug line names the new entry, so someone can find what was moved.
        QVERIFY2(line.contains(aside.first()), qPrintable(line));
        const QString asidePath = folderPath() + QLatin1Char('/') + aside.first();
        QCOMPARE(describeEntry(asidePath), before);
        QCOMPARE(describeEntry(filePath()), QStringLiteral("nothing"));

        // Loaded once: the file is not looked at again, nor reported again.
        QCOMPARE(email(), Email());
        // Two reads and one lookup: the empty store set up after setting aside is cached like a
        // loaded one.
        QCOMPARE(m_folder->lookups(), 1);

        runTask(TokenManager::saveUserEmail(QStringLiteral("fresh@example.com")));
        QCOMPARE(fileContent(filePath()),
                 QByteArray(R"({"zelbrin.user_email":"fresh@example.com"})"));
        QCOMPARE(debug.messages().size(), 1);
        QCOMPARE(describeEntry(asidePath), before);

        // A new run finds the fresh file, so no further entry is set aside and no further line is
        // logged.
        restart();
        QCOMPARE(email(), Email(QStringLiteral("fresh@example.com")));
        QCOMPARE(setAsideNames(), aside);
        QCOMPARE(debug.messages().size(), 1);
    }

    // Files at the edge of the limits, or reached through a link, are used and left alone.
    void usableFileIsLeftAlone_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("throughLink");
        QTest::addColumn<Email>("stored");
        const Email marked(QStringLiteral("MARK-3f9c@example.com"));
        QTest::newRow("small object")
            << QByteArray(R"({"zelbrin.user_email":"kept@example.com","other":[1,{"a":null}]})")
            << false << Email(QStringLiteral("kept@example.com"));
        QTest::newRow("exactly 16 MB")
            << jsonOfSize(JsonPreferencesStore::maxFileSize) << false << marked;
        QTest::newRow("nested exactly to the limit") << nestedJson(1024) << false << marked;
        QTest::newRow("through a symbolic link")
            << QByteArray(R"({"zelbrin.user_email":"kept@example.com"})") << true
            << Email(QStringLiteral("kept@example.com"));
    }

    void usableFileIsLeftAlone() {
        QFETCH(QByteArray, content);
        QFETCH(bool, throughLink);
        QFETCH(Email, stored);
        QVERIFY(QDir().mkpath(folderPath()));
        // Through a link, the store must read the target and keep the link itself, so
        // describeEntry still reports a link afterwards.
        if (throughLink) {
            const QString target = m_temp->filePath(QStringLiteral("kept.json"));
            writeFileContent(target, content);
            QVERIFY(QFile::link(target, filePath()));
        } else {
            writeFileContent(filePath(), content);
        }
        const QString before = describeEntry(filePath());

        DebugCapture debug;
        QCOMPARE(email(), stored);
        QCOMPARE(debug.messages(), QStringList());
        QCOMPARE(setAsideNames(), QStringList());
        // Nothing is renamed or rewritten, not even a file of exactly the maximum size or nesting.
        QCOMPARE(describeEntry(filePath()), before);
    }

    // A failure that may pass (here: no file can be opened just now) fails the load, and every
    // request tries the file again; it is neither set aside nor changed.
    void fileThatCannotBeReadForNowFailsEveryRequestUntilItCan() {
#ifdef __SANITIZE_ADDRESS__
        // With every descriptor taken the sanitizers' runtime cannot read the process's memory
        // map, and reports a type error of its own making.
        QSKIP("needs every file descriptor taken, which the sanitizers' runtime cannot bear");
#endif
        const QByteArray content = R"({"zelbrin.user_email":"kept@example.com"})";
        writePreferencesFile(content);
        {
            // Scoped, so every descriptor comes back before the file is checked and read again
            // below.
            const NoFileCanBeOpened noFiles;
            QVERIFY(noFiles.active());
            for (int attempt = 1; attempt <= 2; ++attempt) {
                // A failed load is not cached; each of the two attempts goes back to the file and
                // reports the path it could not read.
                const QString failure = failureOf(TokenManager::getUserEmail());
                QVERIFY2(failure.contains(QStringLiteral("Could not read")), qPrintable(failure));
                QVERIFY2(failure.contains(QStringLiteral("preferences.json")), qPrintable(failure));
            }
            // A save fails the same way.
            const QString failure = failureOf(TokenManager::saveUserEmail(QStringLiteral("x@y.z")));
            QVERIFY2(failure.contains(QStringLiteral("Could not read")), qPrintable(failure));
        }
        // The failure that passes by itself leaves the file exactly as it was and sets nothing
        // aside.
        QCOMPARE(fileContent(filePath()), content);
        QCOMPARE(setAsideNames(), QStringList());
        // Every request tried the file again.
        QCOMPARE(m_folder->lookups(), 3);

        // The same store object, now that files can be opened again, loads the file successfully.
        QCOMPARE(email(), Email(QStringLiteral("kept@example.com")));
    }

    // Where the damaged entry cannot be moved (here: its new name would be longer than the
    // system allows), the store starts empty, keeps changes in memory for the run and never
    // writes over the entry.
    void damagedEntryThatCannotBeSetAsideIsLeftAlone_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("broken JSON")
            << QStringLiteral("file") << QByteArray(R"({"zelbrin.user_email":"MARK-3f9c@b.c")");
        QTest::newRow("folder") << QStringLiteral("folder") << QByteArray();
    }

    void damagedEntryThatCannotBeSetAsideIsLeftAlone() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        // The file's path fits the limit of 4,095 bytes; its set-aside name, 25 bytes longer,
        // does not.
        QString longFolder = m_temp->path();
        // Adds 201-character segments, each far under a single name's limit, until the path
        // reaches 3,859 characters. The last segment pads it to exactly 4,060; this assumes the
        // temporary path is ASCII, so that characters equal bytes.
        while (longFolder.size() < 4060 - 201)
            longFolder += QLatin1Char('/') + QString(200, QLatin1Char('d'));
        longFolder += QLatin1Char('/') + QString(4060 - longFolder.size() - 1, QLatin1Char('e'));
        QCOMPARE(longFolder.size(), 4060);
        const QString longFile = longFolder + QStringLiteral("/preferences.json");
        placeDamage(kind, content, longFile);
        if (QTest::currentTestFailed())
            return;
        const QString before = describeEntry(longFile);
        // The store is pointed at the long folder, and the new store from restart uses it.
        m_folder = std::make_unique<FixedAppDataFolder>(longFolder);
        restart();

        DebugCapture debug;
        QCOMPARE(email(), Email());
        QCOMPARE(debug.messages().size(), 1);
        const QString line = debug.messages().first();
        QVERIFY2(line.contains(QStringLiteral("could not be set aside")), qPrintable(line));
        QVERIFY2(!line.contains(QString::fromLatin1(marker)), qPrintable(line));

        const QString address = QStringLiteral("kept@example.com");
        // The change is kept in memory but not saved, so set gives false and logs a second line.
        QVERIFY(!runTask(m_store->set(CredentialKeys::userEmail, address)));
        QCOMPARE(debug.messages().size(), 2);
        QVERIFY(debug.messages().last().contains(QStringLiteral("not saved")));
        QCOMPARE(m_store->get(CredentialKeys::userEmail), Email(address));
        // TokenManager's save does not fail even though nothing reaches the disk, and the address
        // stays readable for the run.
        runTask(TokenManager::saveUserEmail(address));
        QCOMPARE(email(), Email(address));

        QCOMPARE(describeEntry(longFile), before);
        // The folder holds only the original entry: no set-aside copy and no temporary file from
        // the failed writes.
        QCOMPARE(
            QDir(longFolder)
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("preferences.json")});
    }

    // An entry set aside earlier is never replaced, even when its name is the one this moment
    // would give.
    void setAsideNeverReplacesAnEarlierEntry() {
        // Claims one name for each second from one second before now up to sixty seconds after it,
        // 62 names in all, so that whatever second the set-aside happens in, its plain name is
        // taken.
        QVERIFY(QDir().mkpath(folderPath()));
        // Every second from just before now to a minute on is taken already, whenever the file
        // is set aside within it.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QStringList taken;
        // Each taken file holds its own name, so any overwrite of one shows up in the check after
        // the runs.
        for (int second = -1; second <= 60; ++second) {
            const QString name =
                QStringLiteral("preferences.json.damaged-") +
                now.addSecs(second).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
            writeFileContent(folderPath() + QLatin1Char('/') + name, name.toUtf8());
            taken << name;
        }
        DebugCapture debug;
        // Two runs, each with a different broken file and a new store, so each run sets aside its
        // own entry while the claimed names remain.
        for (int run = 1; run <= 2; ++run) {
            writeFileContent(filePath(), "{broken " + QByteArray::number(run));
            restart();
            QCOMPARE(email(), Email());
        }
        QCOMPARE(debug.messages().size(), 2);

        QStringList added = setAsideNames();
        for (const QString& name : taken) {
            QCOMPARE(fileContent(folderPath() + QLatin1Char('/') + name), name.toUtf8());
            added.removeOne(name);
        }
        QCOMPARE(added.size(), 2);
        QSet<QByteArray> contents;
        for (const QString& name : added) {
            QVERIFY2(setAsideName.match(name).hasMatch(), qPrintable(name));
            contents.insert(fileContent(folderPath() + QLatin1Char('/') + name));
        }
        // Both broken contents survive under names of their own, so the second set-aside did not
        // replace the first.
        QCOMPARE(contents, QSet<QByteArray>({"{broken 1", "{broken 2"}));
    }

    void concurrentFirstRequestsShareOneLoad_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<Email>("stored");
        QTest::addColumn<int>("setAside");
        const QByteArray good = R"({"zelbrin.user_email":"a@b.c"})";
        QTest::newRow("good file") << good << true << Email(QStringLiteral("a@b.c")) << 0;
        QTest::newRow("broken file") << QByteArray("{") << true << Email() << 1;
        // The file is valid here, but no descriptor can be opened while the requests run.
        QTest::newRow("file that cannot be read for now") << good << false << Email() << 0;
    }

    void concurrentFirstRequestsShareOneLoad() {
        QFETCH(QByteArray, content);
        QFETCH(bool, readable);
        QFETCH(Email, stored);
        QFETCH(int, setAside);
        writePreferencesFile(content);
        // Held in an optional so it stays active until the end of the test, through all three
        // requests.
        std::optional<NoFileCanBeOpened> noFiles;
        if (!readable) {
#ifdef __SANITIZE_ADDRESS__
            QSKIP("needs every file descriptor taken, which the sanitizers' runtime cannot bear");
#endif
            noFiles.emplace();
            QVERIFY(noFiles->active());
        }
        DebugCapture debug;

        auto first = TokenManager::getUserEmail();
        auto second = TokenManager::getUserEmail();
        // Two reads through TokenManager plus a direct load: all three must share the one load
        // started by the first.
        auto third = m_store->load();
        // The file is read off this thread: nobody has an answer yet.
        QVERIFY(!first.isReady() && !second.isReady() && !third.isReady());

        if (readable) {
            QCOMPARE(runTask(std::move(first)), stored);
            QCOMPARE(runTask(std::move(second)), stored);
            runTask(std::move(third));
        } else {
            // All three get the failure of the one load.
            QVERIFY(failureOf(std::move(first)).contains(QStringLiteral("Could not read")));
            QVERIFY(failureOf(std::move(second)).contains(QStringLiteral("Could not read")));
            QVERIFY(failureOf(std::move(third)).contains(QStringLiteral("Could not read")));
        }
        // One lookup in every row: three requests, one load.
        QCOMPARE(m_folder->lookups(), 1);
        // One file set aside and one line about it, however many asked.
        QCOMPARE(setAsideNames().size(), setAside);
        QCOMPARE(debug.messages().size(), setAside);

        // Once loaded, the store is not loaded again; a failed load is tried again.
        failureOf(m_store->load());
        // A failed load is tried again, which makes a second lookup; a successful one is cached,
        // so the count stays at one.
        QCOMPARE(m_folder->lookups(), readable ? 1 : 2);
    }

    void failedWriteKeepsTheChangeInMemory_data() {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("folder where the file should be") << QStringLiteral("folder at file");
        QTest::newRow("file where the folder should be") << QStringLiteral("file at folder");
    }

    void failedWriteKeepsTheChangeInMemory() {
        QFETCH(QString, obstacle);
        // The store is loaded first, from a missing file, and then a folder is put where the file
        // goes, so only the write can fail.
        if (obstacle == QStringLiteral("folder at file")) {
            runTask(m_store->load());
            QVERIFY(QDir().mkpath(filePath()));
        } else {
            QVERIFY(QDir().mkpath(m_temp->path() + QStringLiteral("/Zelbrin")));
            // Here a file stands where the folder should be. Loading from it logs one line, which
            // is counted apart from the write's lines.
            writeFileContent(folderPath(), "a file, not a folder");
            DebugCapture loadDebug;
            runTask(m_store->load());
            QCOMPARE(loadDebug.messages().size(), 1);
        }

        const QString address = QStringLiteral("kept@example.com");
        DebugCapture debug;
        // set gives false when the write fails, but get still returns the new value for the rest
        // of the run.
        QVERIFY(!runTask(m_store->set(CredentialKeys::userEmail, address)));
        QCOMPARE(debug.messages().size(), 1);
        QVERIFY(debug.messages().first().contains(QStringLiteral("not saved")));
        // The debug line about the failed write must not contain the address.
        QVERIFY(!debug.messages().first().contains(address));
        QCOMPARE(m_store->get(CredentialKeys::userEmail), Email(address));

        // TokenManager hides the flag from its caller.
        runTask(TokenManager::saveUserEmail(address));
        QCOMPARE(email(), Email(address));

        QVERIFY(!runTask(m_store->remove(CredentialKeys::userEmail)));
        QCOMPARE(email(), Email());
        // Three lines: the failed set, TokenManager's save of the same address and the failed
        // remove, one each.
        QCOMPARE(debug.messages().size(), 3);
    }

    void failedWriteLeavesTheOldFileWhole() {
        runTask(TokenManager::saveUserEmail(QStringLiteral("old@example.com")));
        const QByteArray before = fileContent(filePath());
        QCOMPARE(before, QByteArray(R"({"zelbrin.user_email":"old@example.com"})"));

        // A disk that fills up mid-write: no file of this process may grow past 16 bytes.
        std::signal(SIGXFSZ, SIG_IGN);
        // SIGXFSZ was ignored just above, so a write past the limit fails with an error instead of
        // ending the process.
        rlimit original{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &original), 0);
        rlimit tight = original;
        tight.rlim_cur = 16;
        // 16 bytes is less than the new content, so the write cannot complete.
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
        DebugCapture debug;
        const bool written =
            runTask(m_store->set(CredentialKeys::userEmail, QStringLiteral("new@example.com")));
        // The limit is restored before any check, so a failing comparison cannot leave it in place
        // for later tests.
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &original), 0);

        QVERIFY(!written);
        QCOMPARE(debug.messages().size(), 1);
        // The old content is whole and no other file remains, so the write must never shorten the
        // real file in place.
        QCOMPARE(fileContent(filePath()), before);
        // No temporary file is left behind.
        QCOMPARE(QDir(folderPath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("preferences.json")});
    }

    void removingAMissingKeyCompletesWithTrue() {
        QVERIFY(runTask(m_store->remove(CredentialKeys::userEmail)));
        // A remove on a missing file still writes a file, with an empty object, and reports true.
        QCOMPARE(fileContent(filePath()), QByteArray("{}"));

        runTask(TokenManager::saveUserEmail(QStringLiteral("a@b.c")));
        // A second remove of the same key also reports true.
        QVERIFY(runTask(m_store->remove(CredentialKeys::userEmail)));
        QVERIFY(runTask(m_store->remove(CredentialKeys::userEmail)));
        QCOMPARE(email(), Email());
        restart();
        QCOMPARE(email(), Email());
    }

    // Through the real window: with a damaged file in place, signing in against a loopback
    // service succeeds, opens the home screen with the address and writes a fresh file.
    void damagedFileDoesNotBlockSignIn_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("broken JSON")
            << QStringLiteral("file") << QByteArray(R"({"zelbrin.user_email":"MARK-3f9c@b.c")");
        QTest::newRow("folder") << QStringLiteral("folder") << QByteArray();
        QTest::newRow("named pipe") << QStringLiteral("named pipe") << QByteArray();
        QTest::newRow("link to /dev/zero") << QStringLiteral("link to /dev/zero") << QByteArray();
    }

    void damagedFileDoesNotBlockSignIn() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        placeDamage(kind, content, filePath());
        if (QTest::currentTestFailed())
            return;
        // A reference kept before the move, so the stored tokens can be read once Facilities owns
        // the store.
        auto secrets = std::make_unique<MemorySecretStore>();
        const MemorySecretStore& secretStore = *secrets;
        Facilities::setSecretStore(std::move(secrets));
        Facilities::setSpeechSynthesizerFactory(
            [] { return std::make_unique<RecordingSpeechSynthesizer>(); });
        HttpTestServer server;
        // One canned sign-in response with both tokens for the loopback server to answer with.
        server.enqueue(HttpTestServer::json(
            200, "OK", R"({"token":{"access":"acc-1f2e3d","refresh":"ref-4a5b6c"}})"));
        DeploymentSettings settings;
        // The app's auth requests go to the loopback server's port.
        settings.authBaseUrl = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
        setDeploymentSettings(settings);
        DebugCapture debug;

        std::unique_ptr<AppWindow> window;
        QVERIFY(openAppWindow(window));
        // Keys are typed only once the navigator's transition has finished and the login screen is
        // in place.
        QTRY_VERIFY(!window->navigator().isAnimating());
        auto* login = window->findChild<LoginScreen*>();
        QVERIFY(login);
        const QString address = QStringLiteral("op@example.com");
        QTest::keyClicks(login->emailField()->lineEdit(), address);
        QTest::keyClicks(login->passwordField()->lineEdit(), QStringLiteral("pw-7b1"));
        // Return in the password field submits the form.
        QTest::keyClick(login->passwordField()->lineEdit(), Qt::Key_Return);

        // Waits for the home route, which the app reaches only after a successful sign-in.
        QTRY_COMPARE(window->navigator().currentRouteName(), QString::fromLatin1(Routes::home));
        BannerPresenter& banners = window->navigator().banners();
        QTRY_VERIFY(banners.currentWidget());
        QCOMPARE(banners.currentWidget()->title(), QStringLiteral("Login Success"));
        auto* home = window->findChild<HomeScreen*>();
        QVERIFY(home);
        QTRY_COMPARE(home->badge()->state(), UserBadge::State::Done);
        auto* icon = qobject_cast<UserIcon*>(home->badge()->content());
        QVERIFY(icon);
        QCOMPARE(icon->email(), address);

        // The access token is in the in-memory secret store, and the preferences file has been
        // written fresh beside the set-aside entry.
        QCOMPARE(secretStore.entries.value(CredentialKeys::accessToken),
                 QStringLiteral("acc-1f2e3d"));
        QCOMPARE(fileContent(filePath()), QByteArray(R"({"zelbrin.user_email":"op@example.com"})"));
        QCOMPARE(setAsideNames().size(), 1);
        QCOMPARE(debug.messages().filter(QStringLiteral("set aside")).size(), 1);
        // One set-aside line, and no line about a failed sign-in.
        QCOMPARE(debug.messages().filter(QStringLiteral("Login failed")), QStringList());
    }
};

// The test class is declared in this .cpp file with Q_OBJECT, so its moc output is included at the
// end.
QTEST_MAIN(TestPreferencesStore)
#include "test_preferences_store.moc"
