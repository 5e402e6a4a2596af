/*
 * Checks a sign-out made while the keyring daemon is down, against the real keychain-backed secret
 * store. Tokens are saved while the daemon runs, the home screen is opened and allowed to settle,
 * then the daemon is stopped. After the operator confirms logout, the test expects the login
 * route, an incomplete-sign-out banner and a pending-removal flag in preferences.json. The daemon
 * is then restarted and the app is rebuilt from scratch; that start must finish the removal
 * quietly. The steps depend on this order, and preferences.json in the temporary folder is the
 * only state carried from the first app to the second.
 */
#include "app/my_app.h"
#include "controllers/sign_out.h"
#include "core/service_registry.h"
#include "credential_fixtures.h"
#include "gui/banner_presenter.h"
#include "gui/banner_widget.h"
#include "gui/navigator.h"
#include "gui/route.h"
#include "platform/credential_keys.h"
#include "platform/facilities.h"
#include "platform/json_preferences_store.h"
#include "platform/keychain_secret_store.h"
#include "platform/token_manager.h"
#include "screens/home_screen.h"
#include "support/app_window.h"
#include "support/keyring_daemon.h"
#include "support/recording_speech_synthesizer.h"
#include "widgets/confirm_dialog.h"
#include "widgets/filled_button.h"
#include "widgets/logout_button.h"
#include "widgets/user_badge.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Logout against the real keyring when it is gone at the moment of signing out (run under
// scripts/with-keyring.sh --no-keyring; the test starts and stops the keyring itself).
class TestLogoutKeyring : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"),
                 "run this test under scripts/with-keyring.sh --no-keyring");
        MyApp::configure();
    }

    // The operator signs out while the keyring is unreachable: the login screen opens, a red
    // banner says the sign-in is still stored, and the tokens really are. Once the keyring is
    // back, the next start removes them.
    void signOutWithTheKeyringGoneIsFinishedByTheNextStart() {
        QTemporaryDir dataDir;
        installPreferencesIn(dataDir.path());
        // The real keychain store is used so that stopping the daemon actually makes token removal
        // fail.
        Facilities::setSecretStore(std::make_unique<KeychainSecretStore>());
        Facilities::setSpeechSynthesizerFactory(
            [] { return std::make_unique<RecordingSpeechSynthesizer>(); });
        const QString preferencesFile =
            QDir(dataDir.path()).filePath(QStringLiteral("preferences.json"));

        KeyringDaemon keyring;
        QVERIFY(keyring.start());
        // The tokens are written while the daemon is up, so they exist when the later removal
        // cannot reach them.
        runTask(TokenManager::saveAccessToken(QStringLiteral("access-7f3a")));
        runTask(TokenManager::saveRefreshToken(QStringLiteral("refresh-7f3a")));
        runTask(TokenManager::saveUserEmail(QStringLiteral("operator@example.com")));
        std::unique_ptr<AppWindow> window;
        QVERIFY(openAppWindow(window));
        Navigator& nav = window->navigator();
        nav.openNamed(QStringLiteral("/"));
        auto* home = qobject_cast<HomeScreen*>(nav.topRoute()->widget());
        QVERIFY(home);
        // Waiting for the badge and the transition ensures the logout click lands on a fully
        // loaded, settled home screen.
        QTRY_VERIFY(home->badge()->state() != UserBadge::State::Pending);
        QTRY_VERIFY(!nav.isAnimating());

        // The daemon is stopped only now, after start-up has read from it successfully.
        QVERIFY(keyring.stop());
        // The spy is attached before the click so that a banner shown later, outside this call, is
        // still counted.
        QSignalSpy banners(&nav.banners(), &BannerPresenter::bannerShown);
        QTest::mouseClick(home->logoutButton(), Qt::LeftButton);
        QTRY_VERIFY(!nav.isAnimating());
        auto* dialog = qobject_cast<ConfirmDialog*>(nav.topRoute()->widget());
        QVERIFY(dialog);
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        // The route changes as soon as the dialog is confirmed, while the banner may take up to 15
        // seconds.
        QCOMPARE(nav.currentRouteName(), QStringLiteral("/login"));
        QTRY_COMPARE_WITH_TIMEOUT(banners.size(), 1, 15000);
        QCOMPARE(nav.banners().currentWidget()->title(), SignOut::incompleteTitle);
        QCOMPARE(nav.banners().currentWidget()->message(), SignOut::tokensLeftMessage);
        QTRY_VERIFY(fileContent(preferencesFile).contains("pending_token_removal"));

        // The keyring comes back with the tokens still in it.
        QVERIFY(keyring.start());
        KeyringDaemon::forgetCachedSession();
        // This read confirms the failed sign-out really left the access token in the keyring.
        QCOMPARE(runTask(Facilities::secretStore().read(CredentialKeys::accessToken)),
                 std::optional<QString>(QStringLiteral("access-7f3a")));

        // The next start.
        window.reset();
        // Clearing the registry and installing a fresh JSON store imitate a cold start that reads
        // the same preferences file.
        ServiceRegistry::clear();
        Facilities::setPreferences(std::make_unique<JsonPreferencesStore>());
        window = MyApp::build();
        QSignalSpy laterBanners(&window->navigator().banners(), &BannerPresenter::bannerShown);
        // The removal counts as finished when the flag leaves the file; both tokens must then be
        // gone, and no banner may appear.
        QTRY_VERIFY_WITH_TIMEOUT(!fileContent(preferencesFile).contains("pending_token_removal"),
                                 15000);
        for (const QString& key : {CredentialKeys::accessToken, CredentialKeys::refreshToken})
            QCOMPARE(runTask(Facilities::secretStore().read(key)), std::nullopt);
        QCOMPARE(laterBanners.size(), 0);

        closeAppWindow(window);
    }
};

QTEST_MAIN(TestLogoutKeyring)
#include "test_logout_keyring.moc"
