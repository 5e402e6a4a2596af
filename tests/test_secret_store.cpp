/*
 * Exercises KeychainSecretStore against a live keyring: reading and removing missing entries,
 * write, overwrite and remove round trips with long and non-ASCII values, the size limit on one
 * secret, and TokenManager keeping tokens in the store and only the email in a preferences file.
 * Every store call's result is taken through runTask, and a refused write shows up as an AppError
 * thrown from it. Keys carry the test function's name so tests never share entries, and cleanup
 * clears the installed facilities after each test.
 */
#include "core/errors.h"
#include "credential_fixtures.h"
#include "platform/credential_keys.h"
#include "platform/facilities.h"
#include "platform/json_preferences_store.h"
#include "platform/keychain_secret_store.h"
#include "platform/token_manager.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using Secret = std::optional<QString>;

// The secret store against a real GNOME keyring on a private session bus (run under
// scripts/with-keyring.sh).
class TestSecretStore : public QObject {
    Q_OBJECT

    // Each test works on keys of its own, so earlier tests leave nothing behind for it.
    static QString key(const char* name) {
        // For example key("entry") in writeReadOverwriteRemove gives
        // "writeReadOverwriteRemove.entry"; rows of one data-driven test share their keys.
        return QString::fromLatin1(QTest::currentTestFunction()) + u'.' + QString::fromLatin1(name);
    }

    // True when some file below the folder holds the text (in UTF-8).
    static bool anyFileHolds(const QString& folder, const QString& text) {
        // Hidden and system files are included and subfolders are walked, so dot-files under the
        // session folders are searched too.
        QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            // Raw file bytes are compared with the text's UTF-8 encoding.
            if (fileContent(files.next()).contains(text.toUtf8()))
                return true;
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase() {
        // Fails at once instead of letting every test fail against no keyring.
        QVERIFY2(!qEnvironmentVariableIsEmpty("GNOME_KEYRING_CONTROL"),
                 "run this test under scripts/with-keyring.sh");
    }

    void cleanup() { Facilities::clear(); }

    void missingEntryReadsAsNothingAndRemovesFine() {
        KeychainSecretStore store;
        // A key never written reads as an empty optional rather than an error, and removing it
        // still reports success.
        QCOMPARE(runTask(store.read(key("never"))), Secret());
        QVERIFY(runTask(store.remove(key("never"))));
    }

    void writeReadOverwriteRemove_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        // One row pairs a compact dotted string with 2048 characters; the other uses accented
        // letters, a symbol and an emoji outside the Basic Multilingual Plane.
        QTest::newRow("token-like")
            << QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln") << QString(2048, u'x');
        QTest::newRow("not ASCII") << QStringLiteral("clé secrète ✓") << QStringLiteral("🐟");
    }

    void writeReadOverwriteRemove() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        KeychainSecretStore store;
        runTask(store.write(key("entry"), first));
        // The unrelated entry shows at the end that overwriting and removing touch only their own
        // key.
        runTask(store.write(key("other"), QStringLiteral("unrelated")));
        QCOMPARE(runTask(store.read(key("entry"))), Secret(first));

        runTask(store.write(key("entry"), second));
        QCOMPARE(runTask(store.read(key("entry"))), Secret(second));
        // The vault holds it, not the object.
        QCOMPARE(runTask(KeychainSecretStore().read(key("entry"))), Secret(second));

        QVERIFY(runTask(store.remove(key("entry"))));
        QCOMPARE(runTask(store.read(key("entry"))), Secret());
        // A second removal of the same key still reports success.
        QVERIFY(runTask(store.remove(key("entry"))));
        QCOMPARE(runTask(store.read(key("other"))), Secret(QStringLiteral("unrelated")));
    }

    // A secret too large for the bus is refused with a clear error before anything is sent;
    // the entry keeps its value and the store goes on working. Up to the limit is stored.
    void secretOverTheLimitIsRefused_data() {
        QTest::addColumn<QString>("secret");
        QTest::addColumn<bool>("stored");
        // The expected error quotes 1048576, so the limit is 1048576 bytes: U+00E9 takes two bytes
        // in UTF-8, so 524289 of them make 1048578 bytes, over the limit with fewer characters.
        const qsizetype limit = KeychainSecretStore::maxSecretBytes;
        QTest::newRow("2 MiB") << QString(2 * limit, u'a') << false;
        QTest::newRow("one byte over") << QString(limit + 1, u'a') << false;
        QTest::newRow("over in UTF-8, not in characters")
            << QString(limit / 2 + 1, QChar(0xE9)) << false;
        QTest::newRow("exactly the limit") << QString(limit, u'a') << true;
    }

    void secretOverTheLimitIsRefused() {
        QFETCH(QString, secret);
        QFETCH(bool, stored);
        KeychainSecretStore store;
        // A known value written first shows that a refused write leaves the entry as it was.
        const QString before = QStringLiteral("value-before-7e21");
        runTask(store.write(key("entry"), before));

        QString error;
        // error stays empty when the write is accepted, which the exactly-the-limit row requires.
        try {
            runTask(store.write(key("entry"), secret));
        } catch (const AppError& failure) {
            error = failure.description();
        }

        if (stored) {
            QCOMPARE(error, QString());
            QCOMPARE(runTask(store.read(key("entry"))), Secret(secret));
        } else {
            QCOMPARE(error, QStringLiteral("Could not store \"%1\" in the secret store: the "
                                           "secret is larger than 1048576 bytes")
                                .arg(key("entry")));
            QCOMPARE(runTask(store.read(key("entry"))), Secret(before));
        }
        // The connection to the vault is still there for everything after.
        runTask(store.write(key("after"), QStringLiteral("after-3b9d")));
        QCOMPARE(runTask(KeychainSecretStore().read(key("after"))),
                 Secret(QStringLiteral("after-3b9d")));
        QVERIFY(runTask(store.remove(key("entry"))));
        QVERIFY(runTask(store.remove(key("after"))));
    }

    void tokenManagerRoundTripKeepsTokensOutOfFiles() {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        // Installs a temporary data folder, JSON preferences and the keychain store, so
        // TokenManager's writes land where this test can inspect them.
        Facilities::setAppDataFolder(std::make_unique<FixedAppDataFolder>(temp.path()));
        Facilities::setPreferences(std::make_unique<JsonPreferencesStore>());
        Facilities::setSecretStore(std::make_unique<KeychainSecretStore>());
        SecretStore& secrets = Facilities::secretStore();
        // A fresh state: no access token and no stored email.
        QCOMPARE(runTask(secrets.read(CredentialKeys::accessToken)), Secret());
        QCOMPARE(runTask(TokenManager::getUserEmail()), Secret());

        const QString access = QStringLiteral("access-5f1c9e0b7d2a4c68");
        const QString refresh = QStringLiteral("refresh-93ab17e4c6d05f28");
        runTask(TokenManager::saveAccessToken(access));
        runTask(TokenManager::saveRefreshToken(refresh));
        runTask(TokenManager::saveUserEmail(QStringLiteral("operator@example.com")));

        QCOMPARE(runTask(secrets.read(CredentialKeys::accessToken)), Secret(access));
        QCOMPARE(runTask(secrets.read(CredentialKeys::refreshToken)), Secret(refresh));
        QCOMPARE(runTask(TokenManager::getUserEmail()),
                 Secret(QStringLiteral("operator@example.com")));
        // The preferences file holds exactly the email under its key, byte for byte, with neither
        // token in it.
        QCOMPARE(fileContent(temp.filePath(QStringLiteral("preferences.json"))),
                 QByteArray(R"({"zelbrin.user_email":"operator@example.com"})"));
        // Nothing in the session's folders holds a token in clear: no plaintext fallback, and
        // the keyring file is encrypted.
        for (const char* variable :
             {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
            const QString folder = qEnvironmentVariable(variable);
            QVERIFY(!anyFileHolds(folder, access));
            QVERIFY(!anyFileHolds(folder, refresh));
        }

        // Logout's removals.
        QVERIFY(runTask(secrets.remove(CredentialKeys::accessToken)));
        QVERIFY(runTask(secrets.remove(CredentialKeys::refreshToken)));
        // Both tokens read as nothing once removed.
        QCOMPARE(runTask(secrets.read(CredentialKeys::accessToken)), Secret());
        QCOMPARE(runTask(secrets.read(CredentialKeys::refreshToken)), Secret());
    }
};

QTEST_GUILESS_MAIN(TestSecretStore)
#include "test_secret_store.moc"
