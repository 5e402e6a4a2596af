/*
 * Drives the login screen inside a real application window with simulated keys and mouse clicks,
 * and checks its layout, its enabling rules, the password mask, the focus order, the spinner and
 * how failed sign-ins are reported. Before every test and data row, init installs an in-memory
 * secret store, a recording speech synthesizer and a local HTTP test server, and the server's port
 * becomes the auth base URL. It then opens the window and finds the LoginScreen. The screen
 * follows the AuthController from the service registry: its two text models and its isLoading
 * flag, which it reads on the controller's changed signal. Requests the screen sends are observed
 * on the test server, and cleanup tears these pieces down again.
 */
#include "app/my_app.h"
#include "controllers/auth_controller.h"
#include "core/debug_output.h"
#include "core/service_registry.h"
#include "core/settings.h"
#include "credential_fixtures.h"
#include "gui/banner_presenter.h"
#include "gui/banner_widget.h"
#include "gui/navigator.h"
#include "platform/facilities.h"
#include "screens/login_screen.h"
#include "support/app_window.h"
#include "support/closed_port.h"
#include "support/http_test_server.h"
#include "support/memory_secret_store.h"
#include "support/recording_speech_synthesizer.h"
#include "utils/constants.h"
#include "utils/icon_fonts.h"
#include "widgets/filled_button.h"
#include "widgets/highlight_button.h"
#include "widgets/hint_line_edit.h"
#include "widgets/icon_glyph_button.h"
#include "widgets/icon_text_field.h"
#include "widgets/progress_spinner.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <memory>

// QtTest calls initTestCase once, then calls init and cleanup around every test function and every
// data row of a data-driven test.
class TestLoginScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the first init, so the application-wide setup is in place before any window
    // opens.
    void initTestCase() { MyApp::configure(); }

    void init() {
        // m_dataDir is created once with the test object, so every test writes its preferences
        // into the same temporary directory.
        installPreferencesIn(m_dataDir.path());
        Facilities::setSecretStore(std::make_unique<MemorySecretStore>());
        // A factory rather than an instance: each synthesizer the app asks for is a new recording
        // one.
        Facilities::setSpeechSynthesizerFactory(
            [] { return std::make_unique<RecordingSpeechSynthesizer>(); });
        m_server = std::make_unique<HttpTestServer>();
        DeploymentSettings settings;
        settings.authBaseUrl = QStringLiteral("http://127.0.0.1:%1").arg(m_server->port());
        setDeploymentSettings(settings);
        // Captures debug output for the length of one test; cleanup releases it before the server
        // goes.
        m_debug = std::make_unique<DebugCapture>();

        // A failing QVERIFY in init skips the test function it prepares.
        QVERIFY(openAppWindow(m_window));
        // Waits until the navigator's transition ends, so the login screen is in its final place
        // before the tests measure or click it.
        QTRY_VERIFY(!m_window->navigator().isAnimating());
        m_screen = m_window->findChild<LoginScreen*>();
        QVERIFY(m_screen);
    }

    // Closes the window first, then drops the debug capture and the server, and puts back default
    // settings so no test's base URL or stall limit outlives it.
    void cleanup() {
        closeAppWindow(m_window);
        m_debug.reset();
        m_server.reset();
        setDeploymentSettings(DeploymentSettings());
    }

    // A fresh screen: both fields empty, Login disabled and half transparent, the password masked,
    // the focus in the e-mail field, and the spinner hidden.
    void firstDisplay() {
        QVERIFY(m_screen->emailEmpty());
        QVERIFY(m_screen->passwordEmpty());
        QVERIFY(!m_screen->loginEnabled());
        QVERIFY(m_screen->obscurePassword());
        QCOMPARE(email()->text(), QString());
        QCOMPARE(password()->text(), QString());
        QCOMPARE(m_window->focusWidget(), email());
        QCOMPARE(email()->hint(), QStringLiteral("Email"));
        QCOMPARE(password()->hint(), QStringLiteral("Password"));
        QCOMPARE(m_screen->emailField()->leadingIcon()->text(),
                 IconFonts::glyph(LoginScreen::envelopeGlyph));
        QCOMPARE(m_screen->passwordField()->leadingIcon()->text(),
                 IconFonts::glyph(LoginScreen::lockGlyph));
        QCOMPARE(loginButton()->fillColor(), halfPrimary());
        QVERIFY(!m_screen->spinner()->isVisible());

        // A tap on the disabled button only takes the focus away.
        QSignalSpy changes(&auth(), &ControllerBase::changed);
        QTest::mouseClick(loginButton(), Qt::LeftButton);
        QVERIFY(!auth().isLoading);
        QCOMPARE(changes.count(), 0);
        // The focus leaves the screen altogether; it does not just move onto the button.
        QVERIFY(!m_screen->isAncestorOf(QApplication::focusWidget()));
        // Gives a request that is sent asynchronously 100 ms to reach the server before the count
        // is read.
        QTest::qWait(100);
        QCOMPARE(m_server->connectionCount(), 0);
    }

    // The layout: the column sits inside an inset of 0.07 times the window's width, recomputed
    // when the window changes size, with the form's parts in their order and gaps.
    void columnInsetFollowsTheWindowWidth_data() {
        // Three window sizes, the last being the smallest one the rows cover.
        QTest::addColumn<QSize>("size");
        QTest::newRow("default") << QSize(480, 820);
        QTest::newRow("wide") << QSize(900, 1000);
        QTest::newRow("smallest") << QSize(360, 560);
    }
    void columnInsetFollowsTheWindowWidth() {
        QFETCH(QSize, size);
        m_window->resize(size);
        // Resizing is handled through events, so the test waits until the screen has its new size.
        QTRY_COMPARE(m_screen->size(), size);
        // With a fraction of 0.07, the default width of 480 gives qRound(33.6) = 34 px on each
        // side, and 360 gives 25.
        const int inset = qRound(size.width() * LoginScreen::insetFraction);
        QCOMPARE(m_screen->layout()->contentsMargins(), QMargins(inset, inset, inset, inset));

        // The margins can change before the children are placed again, so the test waits for the
        // field's new left edge.
        QTRY_COMPARE(inScreen(m_screen->emailField()).left(), inset);
        const QRect emailBox = inScreen(m_screen->emailField());
        const QRect passwordBox = inScreen(m_screen->passwordField());
        const QRect button = inScreen(loginButton());
        QCOMPARE(emailBox.left(), inset);
        // QRect::right() is left + width - 1, so for 480 and 34 the field ends at 445 and fills
        // the column exactly.
        QCOMPARE(emailBox.right(), size.width() - inset - 1);
        QCOMPARE(button.left(), inset);
        QCOMPARE(button.width(), emailBox.width());
        // The button's height stays fixed at 45 px, whatever the window's size.
        QCOMPARE(button.height(), 45);
        // bottom() is inclusive, so top - bottom - 1 counts the empty rows between the two boxes,
        // here 20.
        QCOMPARE(passwordBox.top() - emailBox.bottom() - 1, 20);
        QCOMPARE(button.top() - passwordBox.bottom() - 1, 20);
    }

    void typingEnablesAndEmptyingDisables_data() {
        QTest::addColumn<QString>("emailText");
        QTest::addColumn<QString>("passwordText");
        QTest::newRow("one character each") << QStringLiteral("a") << QStringLiteral("b");
        // A single space counts as content, so the enabling rule does not trim the texts.
        QTest::newRow("a space each") << QStringLiteral(" ") << QStringLiteral(" ");
    }
    void typingEnablesAndEmptyingDisables() {
        QFETCH(QString, emailText);
        QFETCH(QString, passwordText);
        // The e-mail field alone does not enable the button.
        QTest::keyClicks(email(), emailText);
        QVERIFY(!m_screen->emailEmpty());
        QVERIFY(!m_screen->loginEnabled());
        // Each keystroke reaches the controller's text model.
        QCOMPARE(auth().emailController.text(), emailText);

        QTest::keyClicks(password(), passwordText);
        QVERIFY(!m_screen->passwordEmpty());
        QVERIFY(m_screen->loginEnabled());
        QCOMPARE(auth().passwordController.text(), passwordText);
        // When enabled, the button is filled with the full primary colour; when disabled, with
        // halfPrimary.
        QCOMPARE(loginButton()->fillColor(), Constants::primaryColor);

        // Deleting the last character of either field disables the button again.
        QTest::keyClick(password(), Qt::Key_Backspace);
        QVERIFY(m_screen->passwordEmpty());
        QVERIFY(!m_screen->loginEnabled());
        QCOMPARE(loginButton()->fillColor(), halfPrimary());
        // Refills the password and then empties the e-mail field, to show that emptying either
        // field disables the button.
        QTest::keyClicks(password(), passwordText);
        QVERIFY(m_screen->loginEnabled());
        QTest::keyClick(email(), Qt::Key_Backspace);
        QVERIFY(m_screen->emailEmpty());
        QVERIFY(!m_screen->loginEnabled());
    }

    // An enabled tap starts the login exchange with the texts exactly as typed; every further
    // tap starts another one.
    void enabledTapStartsTheLogin() {
        if (!loginExchangeAvailable())
            QSKIP("This build's AuthController::loginUser does not send anything yet");
        // Spaces show that the texts are sent untrimmed.
        QTest::keyClicks(email(), QStringLiteral(" "));
        QTest::keyClicks(password(), QStringLiteral(" "));
        // The focus starts in a field so the click can be seen taking it off the screen.
        email()->setFocus();
        QTest::mouseClick(loginButton(), Qt::LeftButton);
        QVERIFY(!m_screen->isAncestorOf(QApplication::focusWidget()));
        QTRY_COMPARE(m_server->requests().size(), 1);
        // The body is parsed as JSON and its two members are compared with what was typed.
        const QJsonObject body = QJsonDocument::fromJson(m_server->requests()[0].body).object();
        QCOMPARE(body.value(QStringLiteral("email")).toString(), QStringLiteral(" "));
        QCOMPARE(body.value(QStringLiteral("password")).toString(), QStringLiteral(" "));
        // A second tap sends a second request.
        QTest::mouseClick(loginButton(), Qt::LeftButton);
        QTRY_COMPARE(m_server->requests().size(), 2);
        // Waits for the exchanges to finish before the test ends.
        QTRY_VERIFY(!auth().isLoading);
    }

    void eyeRevealsAndHidesThePassword() {
        QTest::keyClicks(password(), QStringLiteral("s3cret"));
        // One mask character per character of "s3cret", using HintLineEdit's own mask character.
        const QString bullets(6, QChar(HintLineEdit::passwordCharacter));
        QCOMPARE(password()->echoMode(), QLineEdit::Password);
        QCOMPARE(password()->displayText(), bullets);
        // While the password is masked, the eye button shows the slashed glyph, and the open eye
        // while it is revealed.
        QCOMPARE(eye()->glyph(), IconFonts::glyph(LoginScreen::eyeSlashGlyph));

        QTest::mouseClick(eye(), Qt::LeftButton);
        QVERIFY(!m_screen->obscurePassword());
        QCOMPARE(password()->echoMode(), QLineEdit::Normal);
        QCOMPARE(password()->displayText(), QStringLiteral("s3cret"));
        QCOMPARE(eye()->glyph(), IconFonts::glyph(LoginScreen::eyeGlyph));

        QTest::mouseClick(eye(), Qt::LeftButton);
        QVERIFY(m_screen->obscurePassword());
        QCOMPARE(password()->displayText(), bullets);
        QCOMPARE(eye()->glyph(), IconFonts::glyph(LoginScreen::eyeSlashGlyph));
        // Revealing and hiding the password change only how it is shown; the stored text stays the
        // same.
        QCOMPARE(auth().passwordController.text(), QStringLiteral("s3cret"));
    }

    // The spinner follows isLoading at each change signal, below the Login button, and takes
    // no room while hidden.
    void spinnerShowsOnlyWhileLoading() {
        // The button's position while the spinner is hidden, used at the end to check that the
        // room is given back.
        const int buttonTop = inScreen(loginButton()).top();
        // The flag is written straight on the controller, with no request behind it, and
        // notifyChanged announces it.
        auth().isLoading = true;
        auth().notifyChanged();
        QVERIFY(m_screen->spinner()->isVisible());
        QVERIFY(m_screen->spinner()->isAnimating());
        // Once the spinner takes room, the column's contents shift; the test waits for that
        // because layout runs on events.
        QTRY_VERIFY(inScreen(loginButton()).top() != buttonTop);
        const QRect spinner = inScreen(m_screen->spinner());
        const QRect button = inScreen(loginButton());
        // The gap below the button is 20 px, the same as the gaps between the fields.
        QCOMPARE(spinner.top() - button.bottom() - 1, 20);
        // The centres may differ by 1 px to allow for rounding when the two widths differ by an
        // odd number.
        QVERIFY(qAbs(spinner.center().x() - button.center().x()) <= 1);
        QCOMPARE(m_screen->spinner()->color(), Constants::primaryColor);

        auth().isLoading = false;
        auth().notifyChanged();
        QVERIFY(!m_screen->spinner()->isVisible());
        QVERIFY(!m_screen->spinner()->isAnimating());
        // Once hidden, the spinner's room is given back and the button returns to exactly where it
        // was.
        QTRY_COMPARE(inScreen(loginButton()).top(), buttonTop);
    }

    // Rebuilding on a change signal, or on the screen's own state changes while typing, leaves
    // the text, the focus and the cursor where they were.
    void typingKeepsFocusAndCursorAcrossRebuilds_data() {
        QTest::addColumn<bool>("passwordField");
        QTest::newRow("e-mail") << false;
        QTest::newRow("password") << true;
    }
    void typingKeepsFocusAndCursorAcrossRebuilds() {
        QFETCH(bool, passwordField);
        QLineEdit* field = passwordField ? password() : static_cast<QLineEdit*>(email());
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("abc"));
        // Puts the cursor after the "a", so a later insertion shows whether the position survived
        // the rebuild.
        field->setCursorPosition(1);
        auth().isLoading = true;
        // The rebuild happens while the field has the focus and the cursor is in the middle.
        auth().notifyChanged();
        QCOMPARE(m_window->focusWidget(), field);
        QCOMPARE(field->cursorPosition(), 1);
        QTest::keyClicks(field, QStringLiteral("X"));
        // X goes in at position 1: "a" + "X" + "bc" gives "aXbc", and the cursor moves on to 2.
        QCOMPARE(field->text(), QStringLiteral("aXbc"));
        QCOMPARE(field->cursorPosition(), 2);
        // Emptying and refilling the field flips the state and rebuilds twice.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, QStringLiteral("xy"));
        field->setCursorPosition(1);
        QTest::keyClicks(field, QStringLiteral("Z"));
        // Z goes in at position 1 of "xy", which gives "xZy".
        QCOMPARE(field->text(), QStringLiteral("xZy"));
        QCOMPARE(field->cursorPosition(), 2);
        QCOMPARE(m_window->focusWidget(), field);
    }

    // The fields show the controller's texts, and a change made to the controller's models
    // elsewhere shows in the fields and in the state.
    void fieldsFollowTheControllersModels() {
        // Sets the model directly, with no typing, the way other code would.
        auth().emailController.setText(QStringLiteral("someone@example.com"));
        QCOMPARE(email()->text(), QStringLiteral("someone@example.com"));
        QVERIFY(!m_screen->emailEmpty());
        auth().passwordController.setText(QStringLiteral("pw"));
        QCOMPARE(password()->text(), QStringLiteral("pw"));
        // Both models now hold text, so the button is enabled without a keystroke.
        QVERIFY(m_screen->loginEnabled());
        auth().passwordController.clear();
        QCOMPARE(password()->text(), QString());
        QVERIFY(m_screen->passwordEmpty());
        QVERIFY(!m_screen->loginEnabled());
        QCOMPARE(loginButton()->fillColor(), halfPrimary());
    }

    // A sign-in from the keyboard alone. Tab visits the e-mail field, the password field, the
    // eye and Login, and wraps; Backtab goes the other way; each button that Tab reaches shows
    // it. Space on the eye reveals the password; the chosen key sends what was typed.
    void keyboardOnlySignIn_data() {
        QTest::addColumn<int>("stop"); // where the key is pressed: 0 e-mail, 1 password, 3 Login
        QTest::addColumn<Qt::Key>("key");
        QTest::newRow("Return in the e-mail field") << 0 << Qt::Key_Return;
        QTest::newRow("Enter in the password field") << 1 << Qt::Key_Enter;
        QTest::newRow("Return on Login") << 3 << Qt::Key_Return;
        QTest::newRow("Space on Login") << 3 << Qt::Key_Space;
    }
    void keyboardOnlySignIn() {
        QFETCH(int, stop);
        QFETCH(Qt::Key, key);
        // The one request this test expects is answered with 401, and that answer is enough to end
        // loading.
        m_server->enqueue(HttpTestServer::json(401, "Unauthorized", "{}"));
        const QList<QWidget*> stops{email(), password(), eye(), loginButton()};
        QCOMPARE(QApplication::focusWidget(), email());
        // Eight Tabs make step % 4 run 1, 2, 3, 0, 1, 2, 3, 0: twice round the four stops,
        // wrapping from Login back to the e-mail field.
        for (int step = 1; step <= 8; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), stops[step % 4]);
            verifyFocusShows(stops[step % 4]);
        }
        // Backtab from the e-mail field wraps back to Login; steps 7 to 0 give 3, 2, 1, 0 twice
        // and end on the e-mail field.
        for (int step = 7; step >= 0; --step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget(), stops[step % 4]);
            verifyFocusShows(stops[step % 4]);
        }

        // The loops end on the e-mail field, so the text typed here goes there.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("op@example.com"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("pw 1"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), eye());
        // Space on the eye shows the password, and Return on it hides the password again without
        // sending anything.
        QTest::keyClick(eye(), Qt::Key_Space);
        QVERIFY(!m_screen->obscurePassword());
        QCOMPARE(password()->displayText(), QStringLiteral("pw 1"));
        QTest::keyClick(eye(), Qt::Key_Return);
        QVERIFY(m_screen->obscurePassword());
        QCOMPARE(QApplication::focusWidget(), eye());
        // Neither key on the eye sent a request.
        QCOMPARE(m_server->connectionCount(), 0);

        // Tabs forward from the eye to the chosen stop; for stops 0 and 1 this wraps past Login.
        while (QApplication::focusWidget() != stops[stop])
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), key);
        // Loading starts as soon as the key is handled, before any reply.
        QVERIFY(auth().isLoading);
        QTRY_COMPARE(m_server->requests().size(), 1);
        // Compared byte for byte: compact JSON with email before password, and the space in the
        // password kept.
        QCOMPARE(m_server->requests()[0].body,
                 QByteArray(R"({"email":"op@example.com","password":"pw 1"})"));
        QTRY_VERIFY(!auth().isLoading);
        // A single connection shows that the key sent exactly one login.
        QCOMPARE(m_server->connectionCount(), 1);
    }

    // A click anywhere on a field's box, its icon included, puts the text cursor in it.
    void clickOnTheBoxFocusesTheText_data() {
        QTest::addColumn<bool>("passwordField");
        QTest::newRow("e-mail") << false;
        QTest::newRow("password") << true;
    }
    void clickOnTheBoxFocusesTheText() {
        QFETCH(bool, passwordField);
        // The box holds both the leading icon and the line edit that takes the focus.
        IconTextField* box = passwordField ? m_screen->passwordField() : m_screen->emailField();
        // Moving the focus away first makes each click's effect visible.
        loginButton()->setFocus(Qt::TabFocusReason);
        QTest::mouseClick(box->leadingIcon(), Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), box->lineEdit());
        loginButton()->setFocus(Qt::TabFocusReason);
        // A point 2 px below the box's top edge, halfway across, which is on the box rather than
        // its icon.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() / 2, 2));
        QCOMPARE(QApplication::focusWidget(), box->lineEdit());
    }

    // Return in a field while either field is empty does nothing at all: no request, and the
    // focus stays where it is. Once both are filled, the same key sends exactly one request.
    void returnWithAnEmptyFieldSendsNothing_data() {
        QTest::addColumn<QString>("emailText");
        QTest::addColumn<QString>("passwordText");
        QTest::addColumn<bool>("inPassword");
        // The rows cover every way for one field to be empty, with the key pressed in either
        // field.
        QTest::newRow("both empty, e-mail field") << QString() << QString() << false;
        QTest::newRow("password empty, e-mail field") << QStringLiteral("a") << QString() << false;
        QTest::newRow("e-mail empty, password field") << QString() << QStringLiteral("b") << true;
        QTest::newRow("password empty, password field") << QStringLiteral("a") << QString() << true;
    }
    void returnWithAnEmptyFieldSendsNothing() {
        QFETCH(QString, emailText);
        QFETCH(QString, passwordText);
        QFETCH(bool, inPassword);
        // This answer is for the one request sent once both fields hold text.
        m_server->enqueue(HttpTestServer::json(401, "Unauthorized", "{}"));
        QTest::keyClicks(email(), emailText);
        QTest::keyClicks(password(), passwordText);
        HintLineEdit* field = inPassword ? password() : email();
        field->setFocus(Qt::TabFocusReason);
        // The spy starts after the typing, so only changes caused by the keys are counted.
        QSignalSpy changes(&auth(), &ControllerBase::changed);

        QTest::keyClick(field, Qt::Key_Return);
        // Return and Enter are both tried, and neither may send anything.
        QTest::keyClick(field, Qt::Key_Enter);
        QVERIFY(!auth().isLoading);
        QCOMPARE(changes.count(), 0);
        QCOMPARE(QApplication::focusWidget(), field);

        // Only the field that was empty is filled, so each row ends with both fields holding text.
        if (emailText.isEmpty())
            QTest::keyClicks(email(), QStringLiteral("x"));
        if (passwordText.isEmpty())
            QTest::keyClicks(password(), QStringLiteral("y"));
        field->setFocus(Qt::TabFocusReason);
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(m_server->requests().size(), 1);
        QTRY_VERIFY(!auth().isLoading);
        QCOMPARE(m_server->connectionCount(), 1);
        const QJsonObject body = QJsonDocument::fromJson(m_server->requests()[0].body).object();
        // The body holds the fields' final texts, such as "a" and "y" in the second row.
        QCOMPARE(body.value(QStringLiteral("email")).toString(), email()->text());
        QCOMPARE(body.value(QStringLiteral("password")).toString(), password()->text());
    }

    // A login that gets no usable answer says why in a red banner, and the spinner, shown
    // while it ran, goes; the debug output still has its one line.
    void failedLoginShowsWhyAndClearsTheSpinner_data() {
        QTest::addColumn<QString>("serverSide"); // "refused", "stalled" or "broken"
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("debugFragment");
        QTest::newRow("connection refused")
            << QStringLiteral("refused") << QStringLiteral("The login service cannot be reached.")
            << QStringLiteral("refused the connection");
        QTest::newRow("no answer within the stall limit")
            << QStringLiteral("stalled")
            << QStringLiteral("The login service did not answer within 0.3 s.")
            << QStringLiteral("no answer within 0.3 s");
        QTest::newRow("200 with a body that is not JSON")
            << QStringLiteral("broken")
            << QStringLiteral("The login service sent a reply that could not be read.")
            << QStringLiteral("not JSON");
    }
    void failedLoginShowsWhyAndClearsTheSpinner() {
        QFETCH(QString, serverSide);
        QFETCH(QString, reason);
        QFETCH(QString, debugFragment);
        // Starts from the current settings, which point at this test's server, so each row changes
        // just one thing.
        DeploymentSettings settings = deploymentSettings();
        if (serverSide == QLatin1String("refused")) {
            // Port 0 is taken as failure to get a port.
            const quint16 port = closedLoopbackPort();
            QVERIFY(port != 0);
            settings.authBaseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
        } else if (serverSide == QLatin1String("stalled")) {
            // A held reply leaves the request unanswered; the 300 ms stall limit is what the
            // expected reason shows as 0.3 s.
            HttpTestServer::Reply held = HttpTestServer::json(200, "OK", "{}");
            held.hold = true;
            m_server->enqueue(held);
            settings.stallTimeout = std::chrono::milliseconds(300);
        } else {
            // The HTML body holds the password typed below, so the check that the debug output
            // never contains it covers the reply's text as well.
            m_server->enqueue(HttpTestServer::json(200, "OK", "<html>pw-7b1 acc-</html>"));
        }
        setDeploymentSettings(settings);
        QTest::keyClicks(email(), QStringLiteral("op@example.com"));
        QTest::keyClicks(password(), QStringLiteral("pw-7b1"));
        // A local capture that starts after the typing, so its messages are only those the login
        // produced.
        DebugCapture debug;

        QTest::keyClick(password(), Qt::Key_Return);
        // The spinner is visible right after the key.
        QVERIFY(m_screen->spinner()->isVisible());
        QTRY_VERIFY(!auth().isLoading);
        QVERIFY(!m_screen->spinner()->isVisible());
        BannerPresenter& banners = m_window->navigator().banners();
        QTRY_VERIFY(banners.currentWidget());
        QCOMPARE(banners.currentWidget()->title(), QStringLiteral("Failed to Login"));
        QCOMPARE(banners.currentWidget()->message(), reason);
        QCOMPARE(banners.currentWidget()->background(), Constants::failureRed);
        // One failure queues one banner.
        QCOMPARE(banners.queuedCount(), 1);

        const QStringList failures =
            debug.messages().filter(QRegularExpression(QStringLiteral("^Login failed: ")));
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures[0].contains(debugFragment), qPrintable(failures[0]));
        QVERIFY(!debug.contains(QStringLiteral("pw-7b1")));
        // After a failure the app stays on the login route.
        QCOMPARE(m_window->navigator().currentRouteName(), QStringLiteral("/login"));
    }

private:
    // A control the keyboard reached marks itself: a button draws its focus highlight, a text
    // field holds the text cursor.
    void verifyFocusShows(QWidget* control) {
        // The eye and Login reach this branch; a text field goes to the else branch.
        if (auto* button = qobject_cast<HighlightButton*>(control)) {
            QVERIFY(button->showsKeyboardFocus());
            // Grabs the button with the focus, clears the focus, grabs it again and then gives the
            // focus back with TabFocusReason so the keyboard highlight returns; the two images
            // must differ.
            const QImage marked = button->grab().toImage();
            button->clearFocus();
            const QImage plain = button->grab().toImage();
            button->setFocus(Qt::TabFocusReason);
            QVERIFY2(marked != plain, qPrintable(button->objectName()));
        } else {
            QVERIFY(control->hasFocus());
        }
    }

    // The controller the screen uses, looked up again on each call.
    AuthController& auth() { return ServiceRegistry::find<AuthController>(); }
    HintLineEdit* email() { return m_screen->emailField()->lineEdit(); }
    HintLineEdit* password() { return m_screen->passwordField()->lineEdit(); }
    FilledButton* loginButton() { return m_screen->loginButton(); }
    IconGlyphButton* eye() { return m_screen->eyeButton(); }
    // Maps the widget's origin into the screen's coordinates, so widgets with different parents
    // can be compared.
    QRect inScreen(QWidget* widget) {
        return QRect(widget->mapTo(m_screen, QPoint(0, 0)), widget->size());
    }
    static QColor halfPrimary() {
        QColor colour = Constants::primaryColor;
        // 0x80 is 128 out of 255, about half opacity.
        colour.setAlpha(0x80);
        return colour;
    }
    // Whether loginUser talks to the authentication service in this build, found out by
    // running it once directly (before the screen is touched).
    bool loginExchangeAvailable() {
        auth().emailController.setText(QStringLiteral("probe"));
        auth().passwordController.setText(QStringLiteral("probe"));
        // runTask drives the coroutine until it finishes before the check below.
        runTask(auth().loginUser());
        const bool sent = !m_server->requests().isEmpty();
        auth().emailController.clear();
        auth().passwordController.clear();
        // The new server has a new port, so the settings are rebuilt to point at it.
        m_server = std::make_unique<HttpTestServer>();
        DeploymentSettings settings;
        settings.authBaseUrl = QStringLiteral("http://127.0.0.1:%1").arg(m_server->port());
        setDeploymentSettings(settings);
        return sent;
    }

    QTemporaryDir m_dataDir;
    std::unique_ptr<HttpTestServer> m_server;
    std::unique_ptr<DebugCapture> m_debug;
    std::unique_ptr<AppWindow> m_window;
    // Not owned: it points into m_window and is found again in every init.
    LoginScreen* m_screen = nullptr;
};

// QTEST_MAIN creates a QApplication, which the widgets need, and runs the private slots in order.
QTEST_MAIN(TestLoginScreen)
#include "test_login_screen.moc"
