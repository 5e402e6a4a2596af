/*
 * Drives the logout flow through the real app window: login screen, home screen, logout control
 * and its confirm dialog. Before each test function and data row, init gives the app a fresh
 * temporary directory for preferences, an in-memory secret store whose failure text the test can
 * set, and a recording speech synthesizer factory, then opens the window and waits for the login
 * screen; cleanup closes the window and deletes the directory. Tests seed credentials through
 * TokenManager, open the home screen through the navigator, and click the control to open the
 * dialog. They then check routes, field state, debug lines captured by DebugCapture, banners seen
 * by a QSignalSpy, and what is left in the secret store and preferences.json.
 */
#include "app/my_app.h"
#include "controllers/auth_controller.h"
#include "controllers/sign_out.h"
#include "core/debug_output.h"
#include "core/service_registry.h"
#include "credential_fixtures.h"
#include "gui/banner_presenter.h"
#include "gui/banner_widget.h"
#include "gui/dialog_barrier.h"
#include "gui/navigator.h"
#include "gui/route.h"
#include "platform/facilities.h"
#include "platform/json_preferences_store.h"
#include "platform/preferences_store.h"
#include "platform/token_manager.h"
#include "screens/home_screen.h"
#include "screens/login_screen.h"
#include "support/app_window.h"
#include "support/failing_preferences_store.h"
#include "support/memory_secret_store.h"
#include "support/recording_speech_synthesizer.h"
#include "utils/constants.h"
#include "widgets/confirm_dialog.h"
#include "widgets/filled_button.h"
#include "widgets/hint_line_edit.h"
#include "widgets/icon_glyph_button.h"
#include "widgets/icon_text_field.h"
#include "widgets/logout_button.h"
#include "widgets/user_badge.h"
#include "widgets/user_icon.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <memory>

namespace {
// The first debug line expected after "Yes", compared exactly; the other lines may come in any
// order.
const QString summary = QStringLiteral("Removed Email and Token credentials from Local Storage!");
// Typed into the login e-mail field and also used as the stored address, so a test can check that
// the typed text survives a logout.
const QString typedEmail = QStringLiteral("operator@example.com");
} // namespace

class TestLogout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before all test functions, unlike init, which runs before every function and data
    // row.
    void initTestCase() { MyApp::configure(); }

    void init() {
        // A new directory per run means preferences.json starts absent; resetting the pointer in
        // cleanup deletes the directory and its file.
        m_dataDir = std::make_unique<QTemporaryDir>();
        installPreferencesIn(m_dataDir->path());
        auto secrets = std::make_unique<MemorySecretStore>();
        // The raw pointer is taken before the move, because after std::move the unique_ptr no
        // longer holds the store; tests use it to set failures and inspect entries.
        m_secrets = secrets.get();
        Facilities::setSecretStore(std::move(secrets));
        Facilities::setSpeechSynthesizerFactory(
            [] { return std::make_unique<RecordingSpeechSynthesizer>(); });
        // QVERIFY returns from init on failure, so the lookup below never runs against a missing
        // window.
        QVERIFY(openAppWindow(m_window));
        // Waits until the route animation has finished before looking up the login screen.
        QTRY_VERIFY(!nav().isAnimating());
        m_login = m_window->findChild<LoginScreen*>();
        QVERIFY(m_login);
    }

    void cleanup() {
        // The window is closed before its data directory is deleted.
        closeAppWindow(m_window);
        m_dataDir.reset();
    }

    // "Yes" returns to the login screen at once, with the e-mail address as typed, an empty
    // password and Login disabled; the removals follow, the summary line first.
    void yesRemovesTheCredentialsAndReturnsToLogin_data() {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("secretStoreFailure");
        QTest::addColumn<bool>("brokenPreferences");
        QTest::addColumn<QStringList>("lines"); // after the summary, sorted
        QTest::addColumn<QString>("banner");    // the red banner's message; "": none
        const QString emailTrue = QStringLiteral("email removed : true");
        const QString tokenTrue = QStringLiteral("Token removed : true");
        const QString tokenFalse = QStringLiteral("Token removed : false");
        // Stored and not stored give the same lines: each removal reports true even when there was
        // nothing to remove. tokenTrue appears twice, once per token.
        QTest::newRow("credentials stored")
            << true << QString() << false << QStringList{tokenTrue, tokenTrue, emailTrue}
            << QString();
        QTest::newRow("nothing stored")
            << false << QString() << false << QStringList{tokenTrue, tokenTrue, emailTrue}
            << QString();
        // The operator is told, and the next start tries again (see below).
        QTest::newRow("secret store fails")
            << true << QStringLiteral("keyring locked") << false
            << QStringList{tokenFalse, tokenFalse, emailTrue} << SignOut::tokensLeftMessage;
        // A preferences file that cannot be read does not keep the tokens: they go, and the
        // file's error reaches the handler of uncaught errors.
        QTest::newRow("preferences file unreadable")
            << true << QString() << true
            << QStringList{QStringLiteral("<preferences error>"), tokenTrue, tokenTrue,
                           QStringLiteral("email removed : false")}
            << SignOut::emailLeftMessage;
    }
    // The four rows cover the combinations of stored credentials, a failing secret store and
    // unreadable preferences; every row checks the login screen, the debug lines, any banner and
    // what remains in the stores.
    void yesRemovesTheCredentialsAndReturnsToLogin() {
        QFETCH(bool, stored);
        QFETCH(QString, secretStoreFailure);
        QFETCH(bool, brokenPreferences);
        QFETCH(QStringList, lines);
        QFETCH(QString, banner);
        // What the operator left on the login screen: an address, a password, the password
        // shown in clear.
        QTest::keyClicks(emailEdit(), typedEmail);
        QTest::keyClicks(passwordEdit(), QStringLiteral("pw"));
        QTest::mouseClick(m_login->eyeButton(), Qt::LeftButton);
        // Precondition: with an address and a password typed, Login is enabled, so the later
        // disabled state is caused by the logout.
        QVERIFY(m_login->loginEnabled());
        if (brokenPreferences) {
            // Unreadable from the start, so the store never loads.
            Facilities::setPreferences(std::make_unique<FailingPreferencesStore>());
            // Only the two tokens are saved here, so the secret store still holds something for
            // the logout to remove.
            runTask(TokenManager::saveAccessToken(QStringLiteral("access")));
            runTask(TokenManager::saveRefreshToken(QStringLiteral("refresh")));
        } else if (stored) {
            storeCredentials(typedEmail);
        }
        // Set after the credentials are saved, so saving succeeds and only the removal meets the
        // failure.
        m_secrets->failure = secretStoreFailure;

        HomeScreen* home = openHome();
        // A QPointer, because the control is deleted later with the home screen; the check at the
        // end waits for it to become null.
        QPointer<LogoutButton> logout = home->logoutButton();
        openDialog(logout);
        // Capture and spy start after the dialog is open, so only output caused by "Yes" is
        // counted.
        DebugCapture debug;
        QSignalSpy banners(&nav().banners(), &BannerPresenter::bannerShown);
        QTest::mouseClick(dialog()->confirmButton(), Qt::LeftButton);

        // The control still exists straight after the click, although the home screen and dialog
        // have already left the stack.
        QVERIFY(logout);
        QVERIFY(logout->confirmed());
        QCOMPARE(nav().stackNames(), QStringList{QStringLiteral("/login")});
        QCOMPARE(nav().currentRouteName(), QStringLiteral("/login"));
        QCOMPARE(emailEdit()->text(), typedEmail);
        QCOMPARE(passwordEdit()->text(), QString());
        QCOMPARE(auth().passwordController.text(), QString());
        QCOMPARE(auth().emailController.text(), typedEmail);
        QVERIFY(!m_login->emailEmpty());
        QVERIFY(m_login->passwordEmpty());
        QVERIFY(!m_login->loginEnabled());
        // The eye button clicked before the logout still shows the password in clear after it.
        QVERIFY(!m_login->obscurePassword());
        // 0x80 is 128 of 255, the half-transparent fill of a disabled Login button.
        QCOMPARE(m_login->loginButton()->fillColor().alpha(), 0x80);

        // QTRY because the removals finish after the click returns; the expected total is the
        // summary plus the row's lines, for example 1 + 3 = 4.
        QTRY_COMPARE(debug.messages().size(), 1 + lines.size());
        QCOMPARE(debug.messages().first(), summary);
        QStringList rest = debug.messages().mid(1);
        for (QString& line : rest) {
            // The preferences error text can vary from run to run, so it is replaced by a fixed
            // placeholder before comparing.
            if (line.contains(QStringLiteral("could not be read")))
                line = QStringLiteral("<preferences error>");
        }
        // Sorting makes the order in which removals finish irrelevant. '<' sorts before 'T', and
        // 'T' before 'e', so the unreadable-preferences row sorts to "<preferences error>", two
        // "Token removed : true", then "email removed : false", matching its data.
        rest.sort();
        QCOMPARE(rest, lines);

        if (banner.isEmpty()) {
            // One event pass lets a queued banner arrive before asserting that none was shown.
            QCoreApplication::processEvents();
            QCOMPARE(banners.size(), 0);
        } else {
            QTRY_COMPARE(banners.size(), 1);
            const BannerWidget* shown = nav().banners().currentWidget();
            QCOMPARE(shown->title(), SignOut::incompleteTitle);
            QCOMPARE(shown->message(), banner);
            QCOMPARE(shown->background(), Constants::failureRed);
            // The banner is over the login screen the operator asked for.
            QCOMPARE(nav().currentRouteName(), QStringLiteral("/login"));
        }

        // Tokens survive only when the secret store was made to fail; in the
        // unreadable-preferences row they are removed.
        const bool tokensRemoved = secretStoreFailure.isEmpty();
        QCOMPARE(m_secrets->entries.contains(QStringLiteral("access_token")), !tokensRemoved);
        QCOMPARE(m_secrets->entries.contains(QStringLiteral("refresh_token")), !tokensRemoved);
        // These checks need the real JSON store; the failing store has no file to inspect.
        if (!brokenPreferences) {
            QCOMPARE(Facilities::preferences().get(QStringLiteral("user_email")), std::nullopt);
            QVERIFY(!fileContent(preferencesFile()).contains("user_email"));
            // Only a token left behind is marked for the next start.
            QTRY_COMPARE(fileContent(preferencesFile()).contains("pending_token_removal"),
                         !tokensRemoved);
        }

        // The control is deleted after the route change, so the test waits for the QPointer to
        // clear.
        QTRY_VERIFY(!logout);
        QVERIFY(m_login->isVisible());
        // Typing a new password enables Login again.
        QTest::keyClicks(passwordEdit(), QStringLiteral("x"));
        QVERIFY(m_login->loginEnabled());
    }

    // "No", a tap beside the dialog or Escape closes only the dialog: the home screen stays and
    // nothing is removed or written.
    void declineKeepsEverything_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("No") << QStringLiteral("no");
        QTest::newRow("tap beside the dialog") << QStringLiteral("barrier");
        QTest::newRow("Escape") << QStringLiteral("escape");
    }
    // Each row declines in a different way; all rows must leave the stack, stores and file exactly
    // as before.
    void declineKeepsEverything() {
        QFETCH(QString, how);
        QTest::keyClicks(emailEdit(), typedEmail);
        QTest::keyClicks(passwordEdit(), QStringLiteral("pw"));
        // Saving the credentials before the dialog opens gives the file and store a state to
        // compare with afterwards.
        storeCredentials(typedEmail);
        HomeScreen* home = openHome();
        LogoutButton* logout = home->logoutButton();
        openDialog(logout);

        // The dialog: title, question and two filled buttons.
        ConfirmDialog* shown = dialog();
        // The dialog is a route of its own with an empty name, pushed above login and home.
        QCOMPARE(nav().stackNames(),
                 (QStringList{QStringLiteral("/login"), QStringLiteral("/"), QString()}));
        QCOMPARE(shown->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(),
                 QStringLiteral("Logout"));
        QCOMPARE(shown->findChild<QLabel*>(QStringLiteral("dialogQuestion"))->text(),
                 QStringLiteral("Are you sure you want to logout?"));
        for (FilledButton* button : {shown->confirmButton(), shown->cancelButton()}) {
            QCOMPARE(button->fillColor(), Constants::primaryColor);
            QCOMPARE(button->palette().color(QPalette::ButtonText), QColor(Qt::white));
        }
        QCOMPARE(shown->confirmButton()->text(), QStringLiteral("Yes"));
        QCOMPARE(shown->cancelButton()->text(), QStringLiteral("No"));

        DebugCapture debug;
        // Snapshot of the file before declining, compared byte for byte afterwards.
        const QByteArray fileBefore = fileContent(preferencesFile());
        if (how == QLatin1String("no")) {
            QTest::mouseClick(shown->cancelButton(), Qt::LeftButton);
        } else if (how == QLatin1String("barrier")) {
            auto* barrier = m_window->findChild<DialogBarrier*>();
            // (5, 5) is near the barrier's top-left corner, a point outside the dialog.
            QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
        } else {
            // Escape goes to whatever widget has focus inside the dialog.
            QTest::keyClick(m_window->focusWidget(), Qt::Key_Escape);
        }
        // Declining pops only the dialog route, and does so before the click returns.
        QCOMPARE(nav().stackNames(), (QStringList{QStringLiteral("/login"), QStringLiteral("/")}));
        QVERIFY(!logout->confirmed());
        QTRY_VERIFY(!nav().isAnimating());
        QVERIFY(home->isVisible());
        QCoreApplication::processEvents();
        QCOMPARE(debug.messages(), QStringList());
        // Both tokens, access and refresh, are still in the secret store; the address is checked
        // in preferences below.
        QCOMPARE(m_secrets->entries.size(), 2);
        QCOMPARE(Facilities::preferences().get(QStringLiteral("user_email")), typedEmail);
        QCOMPARE(fileContent(preferencesFile()), fileBefore);
        QCOMPARE(passwordEdit()->text(), QStringLiteral("pw"));

        // The control still works: a second tap asks again.
        openDialog(logout);
        QVERIFY(dialog());
    }

    // After a logout, a new sign-in stores fresh entries, and its home screen shows the new
    // address with a control that starts unconfirmed.
    void newSignInAfterLogout() {
        DebugCapture debug;
        storeCredentials(QStringLiteral("first@example.com"));
        HomeScreen* home = openHome();
        openDialog(home->logoutButton());
        QTest::mouseClick(dialog()->confirmButton(), Qt::LeftButton);
        // Waits until the asynchronous removal has emptied the store and only the login route
        // remains.
        QTRY_VERIFY(m_secrets->entries.isEmpty());
        QTRY_COMPARE(nav().depth(), 1);

        storeCredentials(QStringLiteral("second@example.com"));
        home = openHome();
        // The badge's content must be a UserIcon for its address to be read.
        auto* icon = qobject_cast<UserIcon*>(home->badge()->content());
        QVERIFY(icon);
        QCOMPARE(icon->email(), QStringLiteral("second@example.com"));
        QVERIFY(!home->logoutButton()->confirmed());
        // The "access-" prefix added by storeCredentials shows the token belongs to the second
        // sign-in.
        QCOMPARE(m_secrets->entries.value(QStringLiteral("access_token")),
                 QStringLiteral("access-second@example.com"));
    }

    // A sign-out that left the tokens in the secret store is finished by the next start once the
    // store lets them go; while it still refuses, every start says so again. A sign-in in
    // between replaces the tokens and drops the marker, so they are kept.
    void nextStartFinishesAnIncompleteSignOut_data() {
        QTest::addColumn<bool>("storeBackAtRestart");
        QTest::addColumn<bool>("signInBeforeRestart");
        QTest::newRow("store back") << true << false;
        QTest::newRow("store still failing") << false << false;
        QTest::newRow("signed in again before the restart") << true << true;
    }
    // Simulates a restart by rebuilding the window and services while the temporary directory and
    // secret store stay in place.
    void nextStartFinishesAnIncompleteSignOut() {
        QFETCH(bool, storeBackAtRestart);
        QFETCH(bool, signInBeforeRestart);
        storeCredentials(typedEmail);
        HomeScreen* home = openHome();
        openDialog(home->logoutButton());
        // Set after the dialog is open and before "Yes", so only the removal fails.
        m_secrets->failure = QStringLiteral("keyring gone");
        QTest::mouseClick(dialog()->confirmButton(), Qt::LeftButton);
        // The failed removal leaves a marker in the file for the next start.
        QTRY_VERIFY(fileContent(preferencesFile()).contains("pending_token_removal"));
        QCOMPARE(m_secrets->entries.size(), 2);

        m_secrets->failure.clear();
        if (signInBeforeRestart) {
            storeCredentials(QStringLiteral("again@example.com"));
            // Dropping the marker here stands in for what a sign-in does, so the new tokens must
            // survive the restart.
            runTask(SignOut::forgetPendingRemoval());
            QVERIFY(!fileContent(preferencesFile()).contains("pending_token_removal"));
        }
        if (!storeBackAtRestart)
            m_secrets->failure = QStringLiteral("keyring still gone");

        // The next start: a new window over the same stores, whose preferences are read anew.
        m_window.reset();
        ServiceRegistry::clear();
        Facilities::setPreferences(std::make_unique<JsonPreferencesStore>());
        DebugCapture debug;
        m_window = MyApp::build();
        // The spy is attached before show, so a banner raised during startup is counted.
        QSignalSpy banners(&nav().banners(), &BannerPresenter::bannerShown);
        m_window->show();

        if (signInBeforeRestart) {
            // A fixed wait: there is nothing to poll for when checking that nothing happens.
            QTest::qWait(50);
            QCOMPARE(m_secrets->entries.value(QStringLiteral("access_token")),
                     QStringLiteral("access-again@example.com"));
            QCOMPARE(banners.size(), 0);
            QVERIFY(!debug.contains(QStringLiteral("Token removed")));
        } else if (storeBackAtRestart) {
            QTRY_VERIFY(m_secrets->entries.isEmpty());
            QTRY_VERIFY(!fileContent(preferencesFile()).contains("pending_token_removal"));
            // Two lines, one for each token removed at startup.
            QCOMPARE(debug.messages().count(QStringLiteral("Token removed : true")), 2);
            QCOMPARE(banners.size(), 0);
        } else {
            QTRY_COMPARE(banners.size(), 1);
            QCOMPARE(nav().banners().currentWidget()->message(), SignOut::tokensLeftMessage);
            QCOMPARE(debug.messages().count(QStringLiteral("Token removed : false")), 2);
            QVERIFY(fileContent(preferencesFile()).contains("pending_token_removal"));
            QCOMPARE(m_secrets->entries.size(), 2);
        }
    }

    // The whole logout from the keyboard: a key on the control opens the dialog with the
    // keyboard on "No", marked; Tab and Backtab move between the two answers only, and a key
    // on one answers with it. After "No" the keyboard is back on the control, still marked.
    void keyboardAnswersTheDialog_data() {
        QTest::addColumn<Qt::Key>("openKey");
        QTest::addColumn<int>("tabs"); // negative: Backtab
        QTest::addColumn<Qt::Key>("answerKey");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("Return, Return on No") << Qt::Key_Return << 0 << Qt::Key_Return << false;
        QTest::newRow("Space, Tab twice, Space on No")
            << Qt::Key_Space << 2 << Qt::Key_Space << false;
        QTest::newRow("Return, Tab, Enter on Yes") << Qt::Key_Return << 1 << Qt::Key_Enter << true;
        QTest::newRow("Space, Backtab, Space on Yes")
            << Qt::Key_Space << -1 << Qt::Key_Space << true;
    }
    // Each row opens the dialog by key, moves focus a given number of steps and answers by key.
    void keyboardAnswersTheDialog() {
        QFETCH(Qt::Key, openKey);
        QFETCH(int, tabs);
        QFETCH(Qt::Key, answerKey);
        QFETCH(bool, confirmed);
        storeCredentials(typedEmail);
        HomeScreen* home = openHome();
        LogoutButton* logout = home->logoutButton();
        // Tabs forward until the control has focus, the state a keyboard user reaches before
        // opening the dialog.
        while (QApplication::focusWidget() != logout)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);

        QTest::keyClick(logout, openKey);
        ConfirmDialog* shown = dialog();
        QVERIFY(shown);
        QTRY_VERIFY(!nav().isAnimating());
        QCOMPARE(QApplication::focusWidget(), shown->cancelButton());
        QVERIFY(shown->cancelButton()->showsKeyboardFocus());
        // Backtab is sent with Shift, as a real Shift+Tab produces it.
        const Qt::Key move = tabs < 0 ? Qt::Key_Backtab : Qt::Key_Tab;
        const Qt::KeyboardModifiers modifiers = tabs < 0 ? Qt::ShiftModifier : Qt::NoModifier;
        for (int step = 1; step <= std::abs(tabs); ++step) {
            QTest::keyClick(QApplication::focusWidget(), move, modifiers);
            // Focus alternates between the two answers, starting from "No": odd steps land on
            // "Yes", even steps on "No". Two Tabs: Yes, then No; one Backtab: Yes.
            FilledButton* expected = step % 2 == 1 ? shown->confirmButton() : shown->cancelButton();
            QCOMPARE(QApplication::focusWidget(), expected);
            QVERIFY(expected->showsKeyboardFocus());
        }

        DebugCapture debug;
        QTest::keyClick(QApplication::focusWidget(), answerKey);
        QCOMPARE(logout->confirmed(), confirmed);
        if (confirmed) {
            QCOMPARE(nav().stackNames(), QStringList{QStringLiteral("/login")});
            QTRY_VERIFY(m_secrets->entries.isEmpty());
            // Four lines: the summary plus three removal lines.
            QTRY_COMPARE(debug.messages().size(), 4);
            return;
        }
        QCOMPARE(nav().stackNames(), (QStringList{QStringLiteral("/login"), QStringLiteral("/")}));
        // After "No", focus returns to the control that opened the dialog.
        QCOMPARE(QApplication::focusWidget(), logout);
        QVERIFY(logout->showsKeyboardFocus());
        QTRY_VERIFY(!nav().isAnimating());
        QCOMPARE(m_secrets->entries.size(), 2);
        QCOMPARE(debug.messages(), QStringList());
    }

private:
    Navigator& nav() { return m_window->navigator(); }
    // The controller behind the login fields, looked up in the registry each time, since the
    // registry is cleared on restart.
    AuthController& auth() { return ServiceRegistry::find<AuthController>(); }
    HintLineEdit* emailEdit() { return m_login->emailField()->lineEdit(); }
    HintLineEdit* passwordEdit() { return m_login->passwordField()->lineEdit(); }
    QString preferencesFile() const {
        return QDir(m_dataDir->path()).filePath(QStringLiteral("preferences.json"));
    }
    // Null when the top route is not a dialog or its widget is not a ConfirmDialog.
    ConfirmDialog* dialog() {
        Route* top = nav().topRoute();
        return top && top->isDialog() ? qobject_cast<ConfirmDialog*>(top->widget()) : nullptr;
    }

    // What a successful login leaves in the credential store.
    void storeCredentials(const QString& email) {
        // Prefixes tie each token to the address, so the tokens of one sign-in can be told from
        // those of another.
        runTask(TokenManager::saveAccessToken(QStringLiteral("access-") + email));
        runTask(TokenManager::saveRefreshToken(QStringLiteral("refresh-") + email));
        runTask(TokenManager::saveUserEmail(email));
    }

    // Opens the home screen as a successful login does, and waits for it to settle.
    HomeScreen* openHome() {
        nav().openNamed(QStringLiteral("/"));
        auto* home = qobject_cast<HomeScreen*>(nav().topRoute()->widget());
        // QVERIFY and QTRY_VERIFY return on failure, which does not compile in a function
        // returning HomeScreen*; the void lambda holds them. After a failure, home is still
        // returned to the caller.
        [&] {
            QVERIFY(home);
            QTRY_VERIFY(home->badge()->state() != UserBadge::State::Pending);
            QTRY_VERIFY(!nav().isAnimating());
        }();
        return home;
    }

    void openDialog(LogoutButton* logout) {
        QTest::mouseClick(logout, Qt::LeftButton);
        QVERIFY(dialog());
        // The control's own dialog route must be the one now on top.
        QCOMPARE(logout->dialogRoute(), nav().topRoute());
        QTRY_VERIFY(!nav().isAnimating());
    }

    // Owns the temporary directory; deleting it removes preferences.json.
    std::unique_ptr<QTemporaryDir> m_dataDir;
    std::unique_ptr<AppWindow> m_window;
    // Not owned; the store itself belongs to Facilities.
    MemorySecretStore* m_secrets = nullptr;
    LoginScreen* m_login = nullptr;
};

// Generates main, which creates the QApplication and runs every slot above.
QTEST_MAIN(TestLogout)
#include "test_logout.moc"
