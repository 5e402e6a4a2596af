#include "core/errors.h"
#include "credential_fixtures.h"
#include "platform/credential_keys.h"
#include "platform/facilities.h"
#include "platform/keychain_secret_store.h"
#include "platform/token_manager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QtTest>

#include <atomic>
#include <chrono>

using namespace std::chrono_literals;

namespace {

const QString stalledConnection = QStringLiteral("stalled-secret-service");

// Owns the Secret Service name and swallows every call without answering, like a vault that
// hangs.
class StalledSecretService : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override {
        ++m_calls;
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
    int calls() const { return m_calls; }

private:
    std::atomic<int> m_calls = 0;
};

} // namespace

// The secret store when the vault is missing or never answers (run under
// scripts/with-keyring.sh --no-keyring: a private bus with no secret service on it).
class TestSecretStoreUnavailable : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(qEnvironmentVariableIsEmpty("GNOME_KEYRING_CONTROL") &&
                     !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"),
                 "run this test under scripts/with-keyring.sh --no-keyring");
    }

    void cleanup() { Facilities::clear(); }

    void missingSecretServiceFailsClearly() {
        // The full time limit: the answer must come from the bus, not from running out of time.
        KeychainSecretStore store;
        const QString readFailure = failureOf(store.read(CredentialKeys::accessToken));
        QVERIFY2(readFailure.startsWith(
                     QStringLiteral("Could not read \"access_token\" from the secret store: ")),
                 qPrintable(readFailure));
        QVERIFY2(readFailure.contains(QStringLiteral("org.freedesktop.secrets")),
                 qPrintable(readFailure));

        const QString token = QStringLiteral("secret-4e1d");
        const QString writeFailure = failureOf(store.write(CredentialKeys::accessToken, token));
        QVERIFY2(writeFailure.startsWith(
                     QStringLiteral("Could not store \"access_token\" in the secret store: ")),
                 qPrintable(writeFailure));
        QVERIFY(!writeFailure.contains(token));
        QVERIFY(!runTask(store.remove(CredentialKeys::accessToken)));

        // It reaches the caller of TokenManager as it is.
        Facilities::setSecretStore(std::make_unique<KeychainSecretStore>());
        const QString saveFailure = failureOf(TokenManager::saveRefreshToken(token));
        QVERIFY2(saveFailure.startsWith(
                     QStringLiteral("Could not store \"refresh_token\" in the secret store: ")),
                 qPrintable(saveFailure));
        for (const QString& failure : {readFailure, writeFailure, saveFailure})
            QVERIFY2(!failure.contains(QStringLiteral("did not answer")), qPrintable(failure));
    }

    void stalledSecretServiceFailsAtTheTimeLimit() {
        StalledSecretService service;
        {
            QDBusConnection bus =
                QDBusConnection::connectToBus(QDBusConnection::SessionBus, stalledConnection);
            QVERIFY(bus.isConnected());
            QVERIFY(
                bus.registerVirtualObject(QStringLiteral("/"), &service, QDBusConnection::SubPath));
            QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.secrets")));
        }

        auto store = std::make_unique<KeychainSecretStore>(300ms);
        const QString readFailure = failureOf(store->read(CredentialKeys::accessToken));
        QCOMPARE(readFailure, QStringLiteral("Could not read \"access_token\" from the secret "
                                             "store: the secret store did not answer within "
                                             "300 ms"));
        QVERIFY(service.calls() > 0);
        // Queued behind the stalled job, these run out of time as well.
        QCOMPARE(failureOf(store->write(CredentialKeys::refreshToken, QStringLiteral("t"))),
                 QStringLiteral("Could not store \"refresh_token\" in the secret store: the "
                                "secret store did not answer within 300 ms"));
        QVERIFY(!runTask(store->remove(CredentialKeys::accessToken)));
        store.reset();

        // The vault goes away: the abandoned jobs now finish, long after their callers gave up,
        // and must touch nothing of theirs. Later requests get an answer again.
        QDBusConnection::disconnectFromBus(stalledConnection);
        KeychainSecretStore patient;
        const QString failure = failureOf(patient.read(CredentialKeys::accessToken));
        QVERIFY2(failure.contains(QStringLiteral("org.freedesktop.secrets")), qPrintable(failure));
    }
};

QTEST_GUILESS_MAIN(TestSecretStoreUnavailable)
#include "test_secret_store_unavailable.moc"
