#include "core/async.h"
#include "core/debug_output.h"
#include "credential_fixtures.h"
#include "platform/facilities.h"
#include "platform/json_preferences_store.h"
#include "utils/credential_keys.h"
#include "utils/token_manager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <optional>
#include <sys/resource.h>

using Email = std::optional<QString>;

// The preferences half of the credential store on real files in a temporary folder.
class TestPreferencesStore : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_temp;
    std::unique_ptr<FixedAppDataFolder> m_folder;
    JsonPreferencesStore* m_store = nullptr;

    QString folderPath() const { return m_temp->filePath(QStringLiteral("Zelbrin/Zelbrin App")); }
    QString filePath() const { return folderPath() + QStringLiteral("/preferences.json"); }

    // A new run: a fresh store object on the same file.
    void restart() {
        auto store = std::make_unique<JsonPreferencesStore>(*m_folder);
        m_store = store.get();
        Facilities::setPreferences(std::move(store));
    }

    void writePreferencesFile(const QByteArray& content) {
        QVERIFY(QDir().mkpath(folderPath()));
        writeFileContent(filePath(), content);
    }

    static Email email() { return runTask(TokenManager::getUserEmail()); }

private Q_SLOTS:
    void init() {
        m_temp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_temp->isValid());
        m_folder = std::make_unique<FixedAppDataFolder>(folderPath());
        restart();
    }

    void cleanup() {
        Facilities::clear();
        m_store = nullptr;
        m_folder.reset();
        m_temp.reset();
    }

    void savedAddressIsReadBackInThisRunAndTheNext() {
        QCOMPARE(email(), Email());
        QVERIFY(!QFile::exists(filePath()));

        const QString address = QStringLiteral("zoë.operator@exämple.com");
        runTask(TokenManager::saveUserEmail(address));
        QCOMPARE(email(), Email(address));
        // One compact UTF-8 object with the prefixed member.
        QCOMPARE(fileContent(filePath()),
                 QByteArray(R"({"zelbrin.user_email":"zoë.operator@exämple.com"})"));

        // Reads never go back to the file once it is loaded.
        writeFileContent(filePath(), "not json at all");
        QCOMPARE(email(), Email(address));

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

        spawn(TokenManager::saveUserEmail(QStringLiteral("new@example.com")));
        if (loadedBefore) {
            QCOMPARE(m_store->get(CredentialKeys::userEmail),
                     Email(QStringLiteral("new@example.com")));
        }
        QCOMPARE(email(), Email(QStringLiteral("new@example.com")));
        QTRY_COMPARE(fileContent(filePath()),
                     QByteArray(R"({"zelbrin.user_email":"new@example.com"})"));
    }

    void fileWithoutAnObjectGivesAnEmptyStore_data() {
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
        if (content)
            writePreferencesFile(*content);
        QCOMPARE(email(), Email());
        // The next change replaces the file with an object holding only what was set since.
        runTask(TokenManager::saveUserEmail(QStringLiteral("a@b.c")));
        QCOMPARE(fileContent(filePath()), QByteArray(R"({"zelbrin.user_email":"a@b.c"})"));
    }

    void membersWithoutThePrefixAreInvisibleButKept() {
        writePreferencesFile(
            R"({"user_email":"foreign@example.com","theme":{"dark":true},"zelbrin.count":3})");
        QCOMPARE(email(), Email());
        QCOMPARE(m_store->get(QStringLiteral("count")), Email()); // not a text

        runTask(TokenManager::saveUserEmail(QStringLiteral("me@example.com")));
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

    void unreadableFileFailsEveryRequestUntilRepaired_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("broken JSON")
            << QByteArray(R"({"zelbrin.user_email": "a@b.c")") << QStringLiteral("not valid JSON");
        QTest::newRow("not UTF-8") << QByteArray("{\"zelbrin.user_email\":\"caf\xe9\"}")
                                   << QStringLiteral("not valid UTF-8");
        QTest::newRow("blank") << QByteArray("  \n") << QStringLiteral("not valid JSON");
    }

    void unreadableFileFailsEveryRequestUntilRepaired() {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        writePreferencesFile(content);

        for (int attempt = 1; attempt <= 2; ++attempt) {
            const QString failure = failureOf(TokenManager::getUserEmail());
            QVERIFY2(failure.contains(reason), qPrintable(failure));
            QVERIFY2(failure.contains(QStringLiteral("preferences.json")), qPrintable(failure));
        }
        // A save fails the same way and leaves the file for the operator to repair.
        QVERIFY(failureOf(TokenManager::saveUserEmail(QStringLiteral("x@y.z"))).contains(reason));
        QCOMPARE(fileContent(filePath()), content);
        // Every request tried the file again.
        QCOMPARE(m_folder->lookups(), 3);

        writeFileContent(filePath(), R"({"zelbrin.user_email":"fixed@example.com"})");
        QCOMPARE(email(), Email(QStringLiteral("fixed@example.com")));
    }

    void concurrentFirstRequestsShareOneLoad_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("loads");
        QTest::newRow("good file") << QByteArray(R"({"zelbrin.user_email":"a@b.c"})") << true;
        QTest::newRow("broken file") << QByteArray("{") << false;
    }

    void concurrentFirstRequestsShareOneLoad() {
        QFETCH(QByteArray, content);
        QFETCH(bool, loads);
        writePreferencesFile(content);

        auto first = TokenManager::getUserEmail();
        auto second = TokenManager::getUserEmail();
        auto third = m_store->load();
        // The file is read off this thread: nobody has an answer yet.
        QVERIFY(!first.isReady() && !second.isReady() && !third.isReady());

        if (loads) {
            QCOMPARE(runTask(std::move(first)), Email(QStringLiteral("a@b.c")));
            QCOMPARE(runTask(std::move(second)), Email(QStringLiteral("a@b.c")));
            runTask(std::move(third));
        } else {
            // All three get the failure of the one load.
            QVERIFY(failureOf(std::move(first)).contains(QStringLiteral("not valid JSON")));
            QVERIFY(failureOf(std::move(second)).contains(QStringLiteral("not valid JSON")));
            QVERIFY(failureOf(std::move(third)).contains(QStringLiteral("not valid JSON")));
        }
        QCOMPARE(m_folder->lookups(), 1);

        // Once loaded, the store is not loaded again; a failed load is tried again.
        failureOf(m_store->load());
        QCOMPARE(m_folder->lookups(), loads ? 1 : 2);
    }

    void failedWriteKeepsTheChangeInMemory_data() {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("folder where the file should be") << QStringLiteral("folder at file");
        QTest::newRow("file where the folder should be") << QStringLiteral("file at folder");
    }

    void failedWriteKeepsTheChangeInMemory() {
        QFETCH(QString, obstacle);
        if (obstacle == QStringLiteral("folder at file")) {
            runTask(m_store->load());
            QVERIFY(QDir().mkpath(filePath()));
        } else {
            QVERIFY(QDir().mkpath(m_temp->path() + QStringLiteral("/Zelbrin")));
            writeFileContent(folderPath(), "a file, not a folder");
            DebugCapture loadDebug;
            runTask(m_store->load());
            QCOMPARE(loadDebug.messages().size(), 1);
        }

        const QString address = QStringLiteral("kept@example.com");
        DebugCapture debug;
        QVERIFY(!runTask(m_store->set(CredentialKeys::userEmail, address)));
        QCOMPARE(debug.messages().size(), 1);
        QVERIFY(debug.messages().first().contains(QStringLiteral("not saved")));
        QVERIFY(!debug.messages().first().contains(address));
        QCOMPARE(m_store->get(CredentialKeys::userEmail), Email(address));

        // TokenManager hides the flag from its caller.
        runTask(TokenManager::saveUserEmail(address));
        QCOMPARE(email(), Email(address));

        QVERIFY(!runTask(m_store->remove(CredentialKeys::userEmail)));
        QCOMPARE(email(), Email());
        QCOMPARE(debug.messages().size(), 3);
    }

    void failedWriteLeavesTheOldFileWhole() {
        runTask(TokenManager::saveUserEmail(QStringLiteral("old@example.com")));
        const QByteArray before = fileContent(filePath());
        QCOMPARE(before, QByteArray(R"({"zelbrin.user_email":"old@example.com"})"));

        // A disk that fills up mid-write: no file of this process may grow past 16 bytes.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit original{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &original), 0);
        rlimit tight = original;
        tight.rlim_cur = 16;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
        DebugCapture debug;
        const bool written =
            runTask(m_store->set(CredentialKeys::userEmail, QStringLiteral("new@example.com")));
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &original), 0);

        QVERIFY(!written);
        QCOMPARE(debug.messages().size(), 1);
        QCOMPARE(fileContent(filePath()), before);
        // No temporary file is left behind.
        QCOMPARE(QDir(folderPath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("preferences.json")});
    }

    void removingAMissingKeyCompletesWithTrue() {
        QVERIFY(runTask(m_store->remove(CredentialKeys::userEmail)));
        QCOMPARE(fileContent(filePath()), QByteArray("{}"));

        runTask(TokenManager::saveUserEmail(QStringLiteral("a@b.c")));
        QVERIFY(runTask(m_store->remove(CredentialKeys::userEmail)));
        QVERIFY(runTask(m_store->remove(CredentialKeys::userEmail)));
        QCOMPARE(email(), Email());
        restart();
        QCOMPARE(email(), Email());
    }
};

QTEST_MAIN(TestPreferencesStore)
#include "test_preferences_store.moc"
