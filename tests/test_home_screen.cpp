/*
 * Tests the home screen inside a real application window. Each test starts from a fresh temporary
 * data folder holding the preferences, an in-memory secret store, a recording URL opener, a folder
 * picker that cancels, and recording speech. The window is opened and left to settle before each
 * test. The tests open the "/" route through the navigator and check the badge's asynchronous
 * address lookup, the tiles writing the shared camera controller, the geometry at several window
 * sizes, the footer opening page addresses, and keyboard focus and activation. After each test the
 * window is closed, the default deployment settings come back and the temporary folder is deleted.
 */
#include "app/my_app.h"
#include "controllers/camera_controller.h"
#include "core/async.h"
#include "core/debug_output.h"
#include "core/service_registry.h"
#include "core/settings.h"
#include "credential_fixtures.h"
#include "gui/navigator.h"
#include "platform/facilities.h"
#include "platform/json_preferences_store.h"
#include "platform/token_manager.h"
#include "screens/home_screen.h"
#include "support/app_window.h"
#include "support/failing_preferences_store.h"
#include "support/memory_secret_store.h"
#include "support/recording_speech_synthesizer.h"
#include "support/recording_url_opener.h"
#include "support/scripted_folder_picker.h"
#include "utils/icon_fonts.h"
#include "widgets/highlight_button.h"
#include "widgets/history_button.h"
#include "widgets/icon_glyph_button.h"
#include "widgets/logo_picture.h"
#include "widgets/logout_button.h"
#include "widgets/model_tile.h"
#include "widgets/progress_spinner.h"
#include "widgets/social_footer.h"
#include "widgets/user_badge.h"
#include "widgets/user_icon.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestHomeScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before all tests, so every window and screen is built with the application's
    // configuration.
    void initTestCase() { MyApp::configure(); }

    void init() {
        // A new folder for each test, so preferences written by one test are never read by the
        // next.
        m_dataDir = std::make_unique<QTemporaryDir>();
        installPreferencesIn(m_dataDir->path());
        Facilities::setSecretStore(std::make_unique<MemorySecretStore>());
        auto opener = std::make_unique<RecordingUrlOpener>();
        // Keeps a non-owning pointer so tests can script and read the opener after Facilities
        // takes ownership of it.
        m_opener = opener.get();
        Facilities::setUrlOpener(std::move(opener));
        // A tile opens the folder-watch screen, which asks for a folder at once: cancel it.
        Facilities::setFolderPicker(std::make_unique<ScriptedFolderPicker>());
        // Sets m_speech to the recording synthesizer it installs, which is what lets a later test
        // read the spoken announcements.
        installRecordingSpeech(m_speech);
        // Sets m_window; the QVERIFY stops the test if the window cannot be opened.
        QVERIFY(openAppWindow(m_window));
        // Waits for the opening transition to finish, so focus, routes and geometry are read from
        // a settled screen.
        QTRY_VERIFY(!nav().isAnimating());
    }

    void cleanup() {
        closeAppWindow(m_window);
        // Puts back the default deployment settings, so page addresses set by a footer test do not
        // carry into the next test.
        setDeploymentSettings(DeploymentSettings());
        // Deleted after the window is closed, so nothing still open refers to the folder.
        m_dataDir.reset();
    }

    // The badge asks for the stored address each time the screen is built: a spinner while
    // the preferences load, then the address (or an empty text), or the error in its place.
    void badgeShowsTheLookupsState_data() {
        // An empty value writes no file; the value "!" writes no file either and installs a
        // failing store instead.
        QTest::addColumn<QByteArray>("file"); // empty: no preferences file at all
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("shown");
        QTest::newRow("address stored")
            << QByteArray(R"({"zelbrin.user_email": "operator@example.com"})")
            << int(UserBadge::State::Done) << QStringLiteral("operator@example.com");
        QTest::newRow("nothing stored") << QByteArray() << int(UserBadge::State::Done) << QString();
        // "!" stands for a store that cannot be read just now.
        QTest::newRow("preferences cannot be read")
            << QByteArray("!") << int(UserBadge::State::Failed) << QStringLiteral("Error: ");
    }
    void badgeShowsTheLookupsState() {
        QFETCH(QByteArray, file);
        QFETCH(int, state);
        QFETCH(QString, shown);
        // Only real JSON content goes to disk; the "!" case and the empty case leave the folder
        // without a preferences file.
        if (!file.isEmpty() && file != "!")
            writeFileContent(preferencesFile(), file);
        // A store not loaded yet, as in a run whose first sign-in is still to come (the start
        // has loaded the installed one to look for an unfinished sign-out).
        if (file == "!")
            Facilities::setPreferences(std::make_unique<FailingPreferencesStore>());
        else
            Facilities::setPreferences(std::make_unique<JsonPreferencesStore>());

        HomeScreen* home = openHome();
        UserBadge* badge = home->badge();
        // Straight after the screen is built, before any event is processed, the lookup has not
        // answered yet.
        QCOMPARE(badge->state(), UserBadge::State::Pending);
        auto* spinner = qobject_cast<ProgressSpinner*>(badge->content());
        QVERIFY(spinner);
        // The spinner shown while the badge waits is expected to use a stroke 4.0 wide.
        QCOMPARE(spinner->strokeWidth(), 4.0);
        // The tiles respond before the badge has its answer.
        QTest::mouseClick(home->prawnTile(), Qt::LeftButton);
        // The click navigates at once, even though the badge lookup is still running.
        QCOMPARE(nav().currentRouteName(), QStringLiteral("/PhotoWatcher"));
        // mouseClick delivers the click without waiting for the lookup, so the badge is still
        // waiting here.
        QCOMPARE(badge->state(), UserBadge::State::Pending);

        // QTRY_VERIFY spins the event loop until the lookup settles or the default timeout runs
        // out.
        QTRY_VERIFY(badge->state() != UserBadge::State::Pending);
        QCOMPARE(int(badge->state()), state);
        if (badge->state() == UserBadge::State::Failed) {
            auto* error = qobject_cast<QLabel*>(badge->content());
            QVERIFY(error);
            // Only the start of the error text is fixed ("Error: "); the rest carries the store's
            // own message, which is expected to say it could not be read.
            QVERIFY2(error->text().startsWith(shown), qPrintable(error->text()));
            QVERIFY2(error->text().contains(QStringLiteral("could not be read")),
                     qPrintable(error->text()));
            return;
        }
        auto* icon = qobject_cast<UserIcon*>(badge->content());
        QVERIFY(icon);
        // In the "nothing stored" case the icon shows an empty address rather than an error.
        QCOMPARE(icon->email(), shown);
        QCOMPARE(icon->emailLabel()->text(), shown);
        QCOMPARE(icon->glyphLabel()->text(), IconFonts::glyph(UserIcon::userGlyph));
        // QFontInfo reports the font that was actually resolved, so this checks the icon font was
        // loaded and not replaced by a fallback.
        const QFontInfo glyphFont(icon->glyphLabel()->font());
        QCOMPARE(glyphFont.family(), QStringLiteral("Font Awesome 6 Free"));
        QCOMPARE(glyphFont.weight(), int(QFont::Normal));
        // QRect::right() is left + width - 1, hence the extra -1. For example, a glyph at x 0 and
        // 20 wide has right() 19; an address label at x 28 gives 28 - 19 - 1 = 8 pixels of gap.
        QCOMPARE(icon->emailLabel()->x() - icon->glyphLabel()->geometry().right() - 1,
                 UserIcon::gap);
    }

    // A new home screen, after a login with another address, shows the new address.
    void eachBuildAsksAnew() {
        // runTask drives the asynchronous save to completion before the screen is built.
        runTask(TokenManager::saveUserEmail(QStringLiteral("first@example.com")));
        QTRY_COMPARE(shownEmail(openHome()), QStringLiteral("first@example.com"));
        // Goes back from the first home screen, and waits for the transition to end before
        // building a second one.
        nav().pop();
        QTRY_VERIFY(!nav().isAnimating());
        runTask(TokenManager::saveUserEmail(QStringLiteral("second@example.com")));
        // The second screen shows the second address, so the badge reads the store again instead
        // of reusing the first answer.
        QTRY_COMPARE(shownEmail(openHome()), QStringLiteral("second@example.com"));
    }

    void tileSetsTheSelectionOpensTheWatcherAndAnnounces_data() {
        // The row gives the tile's object name, then the category, fish name, model and spoken
        // text expected after a tap; Sardine and Mackerel share the same category and model.
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("fishName");
        QTest::addColumn<QString>("mlModel");
        QTest::addColumn<QString>("announcement");
        QTest::newRow("Sardine") << QStringLiteral("sardineTile") << QStringLiteral("Fish")
                                 << QStringLiteral("sardine") << QStringLiteral("FISH")
                                 << QStringLiteral("Opening Sardine model...");
        QTest::newRow("Mackerel") << QStringLiteral("mackerelTile") << QStringLiteral("Fish")
                                  << QStringLiteral("mackerel") << QStringLiteral("FISH")
                                  << QStringLiteral("Opening Mackerel model...");
        QTest::newRow("Prawn") << QStringLiteral("prawnTile") << QStringLiteral("Prawn")
                               << QStringLiteral("white prawn") << QStringLiteral("prawn")
                               << QStringLiteral("Opening Prawns model...");
    }
    void tileSetsTheSelectionOpensTheWatcherAndAnnounces() {
        QFETCH(QString, tile);
        QFETCH(QString, category);
        QFETCH(QString, fishName);
        QFETCH(QString, mlModel);
        QFETCH(QString, announcement);
        HomeScreen* home = openHome();
        // An earlier analysis and another selection.
        MyCameraController& camera = ServiceRegistry::find<MyCameraController>();
        // The screen works on the controller from the service registry, so what the tile writes is
        // seen app-wide.
        QCOMPARE(&home->controller, &camera);
        // Every field is set to a value no tile writes, so the checks can tell which fields the
        // tap changes and which it leaves alone.
        camera.category = QStringLiteral("Other");
        camera.fishName = QStringLiteral("other");
        camera.mlModel = QStringLiteral("OTHER");
        camera.part = QStringLiteral("tail");
        camera.loading = true;
        camera.result = QStringLiteral("sardine");
        camera.numberOfFishes = 7;
        camera.goodFishes = 5;
        camera.badFishes = 2;
        camera.image = QStringLiteral("aW1hZ2U=");
        // Counts the controller's changed signal from here on, to show the tap writes the fields
        // without emitting it.
        QSignalSpy changes(&camera, &ControllerBase::changed);

        QTest::mouseClick(home->findChild<ModelTile*>(tile), Qt::LeftButton);
        QCOMPARE(camera.category, category);
        QCOMPARE(camera.fishName, fishName);
        QCOMPARE(camera.mlModel, mlModel);
        // The tap clears loading but keeps the part, the result, the counts and the image of the
        // earlier analysis.
        QVERIFY(!camera.loading);
        QCOMPARE(camera.part, QStringLiteral("tail"));
        QCOMPARE(camera.result, QStringLiteral("sardine"));
        QCOMPARE(camera.numberOfFishes, std::optional<std::int64_t>(7));
        QCOMPARE(camera.goodFishes, std::optional<std::int64_t>(5));
        QCOMPARE(camera.badFishes, std::optional<std::int64_t>(2));
        QCOMPARE(camera.image, QStringLiteral("aW1hZ2U="));
        QCOMPARE(changes.count(), 0);
        // The watcher is pushed on top of home, which sits on the login route the window starts
        // with.
        QCOMPARE(nav().stackNames(), (QStringList{QStringLiteral("/login"), QStringLiteral("/"),
                                                  QStringLiteral("/PhotoWatcher")}));
        // QTRY because the announcement may arrive after the click returns; the recorder logs it
        // as "speak " followed by the text.
        QTRY_VERIFY(m_speech->calls().contains(QStringLiteral("speak ") + announcement));
    }

    // The layout at several window sizes: margins, the top row, the logo, the tiles and the
    // footer's evenly spaced row at the bottom, in its order.
    void layoutAtSeveralSizes_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("default") << QSize(480, 820);
        QTest::newRow("wide") << QSize(800, 1000);
        QTest::newRow("narrow") << QSize(400, 700);
    }
    void layoutAtSeveralSizes() {
        QFETCH(QSize, size);
        // A stored address gives the badge its final content, so the top row is laid out at its
        // real width.
        runTask(TokenManager::saveUserEmail(QStringLiteral("operator@example.com")));
        HomeScreen* home = openHome();
        QTRY_COMPARE(home->badge()->state(), UserBadge::State::Done);
        m_window->resize(size);
        // The resize reaches the screen through the window's layout, so the test waits for it.
        QTRY_COMPARE(home->size(), size);
        // Waits until the top row has been laid out again: the logout control's right edge is 20
        // pixels in from the window edge. At width 480 that is right() 459.
        QTRY_COMPARE(box(home, home->logoutButton()).right(), size.width() - 20 - 1);

        const QRect badge = box(home, home->badge());
        const QRect logout = box(home, home->logoutButton());
        QCOMPARE(badge.left(), 20);
        QCOMPARE(logout.top(), 30);
        QCOMPARE(logout.size(), QSize(39, 39));
        // At least 15 pixels between the badge and the logout control, however long the address
        // is.
        QVERIFY(logout.left() - badge.right() - 1 >= 15);

        auto* logo = home->findChild<LogoPicture*>();
        QVERIFY(logo->hasPicture());
        const QRect logoBox = box(home, logo);
        // The logout control starts at 30 and is 39 high, so its bottom() is 68 and the logo's top
        // is 68 + 1 + 40 = 109.
        QCOMPARE(logoBox.top(), logout.bottom() + 1 + 40);
        // 70 high, unless the content is too narrow for that: then as wide as the content.
        QCOMPARE(logoBox.height(), 70);
        // At width 400 the content is 400 - 40 = 360 wide, so a picture that is too wide at 70
        // high is scaled to 360 wide instead.
        QVERIFY(logo->pictureRect().height() == 70 ||
                logo->pictureRect().width() == size.width() - 2 * 20);
        // The picture's centre, in screen coordinates, is within one pixel of the window's centre.
        QVERIFY(qAbs(logoBox.left() + logo->pictureRect().center().x() - size.width() / 2) <= 1);

        const QRect sardine = box(home, home->sardineTile());
        const QRect mackerel = box(home, home->mackerelTile());
        const QRect prawn = box(home, home->prawnTile());
        QCOMPARE(sardine.top(), logoBox.bottom() + 1 + 30);
        // The border lies outside the 130 by 130 picture area.
        QCOMPARE(sardine.size(), QSize(133, 133));
        // 1.5 on each side plus 130 gives 133, the size of the tile box.
        QCOMPARE(home->sardineTile()->pictureArea(), QRectF(1.5, 1.5, 130, 130));
        QCOMPARE(mackerel.top(), sardine.top());
        QCOMPARE(mackerel.left() - sardine.right() - 1, 20);
        QCOMPARE(prawn.top() - sardine.bottom() - 1, 20);
        // Two tiles and the 20-pixel gap are 286 wide; at width 480 the pair starts at (480 - 286)
        // / 2 = 97, and the check allows one pixel of rounding.
        QVERIFY(qAbs((sardine.left() + mackerel.right()) / 2 - size.width() / 2) <= 1);
        // The single Prawn tile in the second row is centred under the pair.
        QVERIFY(qAbs(prawn.center().x() - (sardine.left() + mackerel.right()) / 2) <= 1);

        const QList<IconGlyphButton*> buttons = home->footer()->buttons();
        QCOMPARE(buttons.size(), 4);
        // The footer's four glyph code points, in their order from left to right.
        const QStringList glyphs{IconFonts::glyph(0xF099), IconFonts::glyph(0xF09A),
                                 IconFonts::glyph(0xF16D), IconFonts::glyph(0xF08C)};
        QList<int> gaps;
        // Starts one pixel left of the 20-pixel margin, so the first gap measured runs from the
        // margin to the first button.
        int previousRight = 20 - 1;
        for (int i = 0; i < buttons.size(); ++i) {
            const QRect button = box(home, buttons[i]);
            QCOMPARE(buttons[i]->glyph(), glyphs[i]);
            QCOMPARE(buttons[i]->glyphColor().rgba(), 0xC00C343Du);
            QCOMPARE(button.size(), QSize(48, 48));
            QCOMPARE(button.bottom(), size.height() - 30 - 1);
            gaps << button.left() - previousRight - 1;
            previousRight = button.right();
        }
        // The last gap runs from the last button to the right margin, which makes five gaps for
        // four buttons.
        gaps << size.width() - 20 - previousRight - 1;
        const auto [fewest, most] = std::minmax_element(gaps.begin(), gaps.end());
        // Even spacing may differ by one pixel after rounding. At width 480 there are 440 - 192 =
        // 248 free pixels over five gaps, which gives 49 or 50.
        QVERIFY2(*most - *fewest <= 1, qPrintable(QString::number(*most - *fewest)));
    }

    // Each button opens its own address, once per press; an address that cannot be opened,
    // or an opener that fails, ends as one uncaught-error report each time and nothing else.
    void footerOpensTheSocialPages_data() {
        QTest::addColumn<int>("button");
        // answer is what the opener reports back for the address, and failure is a message it
        // fails with when not empty; report is the text expected in each uncaught-error report, or
        // empty when none is expected.
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("report");
        QTest::newRow("Twitter opened") << 0 << true << QString() << QString();
        QTest::newRow("Facebook refused")
            << 1 << false << QString()
            << QStringLiteral("Could not launch https://facebook.example/maker");
        QTest::newRow("Instagram refused")
            << 2 << false << QString()
            << QStringLiteral("Could not launch https://instagram.example/maker");
        QTest::newRow("LinkedIn opener fails")
            << 3 << true << QStringLiteral("no browser") << QStringLiteral("no browser");
    }
    void footerOpensTheSocialPages() {
        QFETCH(int, button);
        QFETCH(bool, answer);
        QFETCH(QString, failure);
        QFETCH(QString, report);
        DeploymentSettings settings;
        settings.twitterPageUrl = QStringLiteral("https://twitter.example/maker");
        settings.facebookPageUrl = QStringLiteral("https://facebook.example/maker");
        settings.instagramPageUrl = QStringLiteral("https://instagram.example/maker");
        settings.linkedInPageUrl = QStringLiteral("https://linkedin.example/maker");
        // All four addresses are installed before the screen opens, so any button press has an
        // address to open.
        setDeploymentSettings(settings);
        const QStringList addresses{settings.twitterPageUrl, settings.facebookPageUrl,
                                    settings.instagramPageUrl, settings.linkedInPageUrl};
        m_opener->answer = answer;
        m_opener->failure = failure;
        HomeScreen* home = openHome();
        QTRY_VERIFY(home->badge()->state() != UserBadge::State::Pending);
        // A snapshot taken after the badge settles, to show later that pressing a footer button
        // never navigates.
        const QStringList stack = nav().stackNames();

        // The default handler of uncaught errors writes to the debug output.
        const UncaughtErrorHandler previous = setUncaughtErrorHandler({});
        DebugCapture debug;
        IconGlyphButton* pressed = home->footer()->buttons()[button];
        // Two presses show that each press opens the address once and gives at most one report.
        for (int press = 1; press <= 2; ++press) {
            QTest::mouseClick(pressed, Qt::LeftButton);
            QTRY_COMPARE(m_opener->opened.size(), press);
            // Lets a report that was queued after the open reach the debug output before the
            // messages are counted.
            QCoreApplication::processEvents();
            QCOMPARE(m_opener->opened.last(), addresses[button]);
            // One report for each press when a failure is expected, none otherwise.
            QCOMPARE(debug.messages().size(), report.isEmpty() ? 0 : press);
            if (!report.isEmpty())
                QVERIFY2(debug.messages().last().contains(report),
                         qPrintable(debug.messages().last()));
        }
        setUncaughtErrorHandler(previous);
        QCOMPARE(nav().stackNames(), stack);
        QCOMPARE(nav().currentRouteName(), QStringLiteral("/"));
        QVERIFY(home->isVisible());
    }

    // Tab visits every control in reading order (the logout control at the top, the tiles row
    // by row, the footer from left to right) and wraps; Backtab goes back the same way. Each
    // control the keyboard reaches marks itself.
    void tabVisitsEveryControlInReadingOrder() {
        HomeScreen* home = openHome();
        QTRY_VERIFY(home->badge()->state() != UserBadge::State::Pending);
        QTRY_VERIFY(!nav().isAnimating());
        // The stops in their expected tab order: the logout control, the three tiles, the history
        // button, then the four footer buttons.
        QList<HighlightButton*> stops{home->logoutButton(), home->sardineTile(),
                                      home->mackerelTile(), home->prawnTile(),
                                      home->historyButton()};
        for (IconGlyphButton* button : home->footer()->buttons())
            stops << button;
        QCOMPARE(stops.size(), 9);
        // The screen hands the keyboard to its first control.
        QCOMPARE(QApplication::focusWidget(), stops[0]);
        // Focus is removed so the unfocused look of every stop can be grabbed, and then given back
        // to the first stop.
        stops[0]->clearFocus();
        QList<QImage> plain;
        for (HighlightButton* stop : stops)
            plain << stop->grab().toImage();
        stops[0]->setFocus(Qt::OtherFocusReason);

        // Eighteen steps go round the nine stops twice; step % 9 gives 0 at steps 9 and 18, which
        // checks that Tab wraps back to the logout control.
        for (int step = 1; step <= 2 * stops.size(); ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            const qsizetype at = step % stops.size();
            QCOMPARE(QApplication::focusWidget(), stops[at]);
            QVERIFY(stops[at]->showsKeyboardFocus());
            // The grabbed picture must differ from the unfocused one, so the focus mark is
            // actually drawn.
            QVERIFY2(stops[at]->grab().toImage() != plain[at], qPrintable(stops[at]->objectName()));
        }
        // After the loop focus is back on the first stop, so the first Backtab wraps to the last
        // stop and the ninth comes back to the first.
        for (qsizetype at = stops.size() - 1; at >= 0; --at) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget(), stops[at]);
            QVERIFY(stops[at]->showsKeyboardFocus());
        }
    }

    // Return, Enter and Space act on the control that has the keyboard as a tap does.
    void keysActOnTheFocusedControl_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<Qt::Key>("key");
        // Only one of fishName and address is set in a row; both empty means the logout control,
        // which is expected to open a dialog.
        QTest::addColumn<QString>("fishName"); // for a tile
        QTest::addColumn<QString>("address");  // for a footer button
        const QString none;
        QTest::newRow("Return on Sardine")
            << QStringLiteral("sardineTile") << Qt::Key_Return << QStringLiteral("sardine") << none;
        QTest::newRow("Space on Mackerel") << QStringLiteral("mackerelTile") << Qt::Key_Space
                                           << QStringLiteral("mackerel") << none;
        QTest::newRow("Enter on Prawn") << QStringLiteral("prawnTile") << Qt::Key_Enter
                                        << QStringLiteral("white prawn") << none;
        QTest::newRow("Return on Twitter") << QStringLiteral("twitterButton") << Qt::Key_Return
                                           << none << QStringLiteral("https://twitter.example/m");
        QTest::newRow("Space on LinkedIn") << QStringLiteral("linkedinButton") << Qt::Key_Space
                                           << none << QStringLiteral("https://linkedin.example/m");
        QTest::newRow("Space on the logout control")
            << QStringLiteral("logoutButton") << Qt::Key_Space << none << none;
    }
    void keysActOnTheFocusedControl() {
        QFETCH(QString, control);
        QFETCH(Qt::Key, key);
        QFETCH(QString, fishName);
        QFETCH(QString, address);
        DeploymentSettings settings;
        settings.twitterPageUrl = QStringLiteral("https://twitter.example/m");
        settings.linkedInPageUrl = QStringLiteral("https://linkedin.example/m");
        setDeploymentSettings(settings);
        HomeScreen* home = openHome();
        QTRY_VERIFY(home->badge()->state() != UserBadge::State::Pending);
        QTRY_VERIFY(!nav().isAnimating());
        auto* target = home->findChild<HighlightButton*>(control);
        QVERIFY(target);
        // Focus starts on the logout control; at most nine Tabs, one for each stop, reach any
        // target.
        for (int step = 0; step < 9 && QApplication::focusWidget() != target; ++step)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), target);

        QTest::keyClick(target, key);
        if (!fishName.isEmpty()) {
            QCOMPARE(ServiceRegistry::find<MyCameraController>().fishName, fishName);
            QCOMPARE(nav().currentRouteName(), QStringLiteral("/PhotoWatcher"));
        } else if (!address.isEmpty()) {
            QTRY_COMPARE(m_opener->opened, QStringList(address));
            QCOMPARE(nav().currentRouteName(), QStringLiteral("/"));
        } else {
            // The logout control opens a dialog route on top, and it keeps a handle to that same
            // route.
            QVERIFY(nav().topRoute()->isDialog());
            QCOMPARE(home->logoutButton()->dialogRoute(), nav().topRoute());
        }
    }

private:
    Navigator& nav() { return m_window->navigator(); }
    QString preferencesFile() const {
        return QDir(m_dataDir->path()).filePath(QStringLiteral("preferences.json"));
    }
    // Pushes the home route and returns its widget; the cast gives null if the top route is not a
    // HomeScreen.
    HomeScreen* openHome() {
        nav().openNamed(QStringLiteral("/"));
        auto* home = qobject_cast<HomeScreen*>(nav().topRoute()->widget());
        return home;
    }
    // Returns a placeholder until the badge shows an icon, so QTRY_COMPARE keeps retrying and a
    // failure prints something readable.
    static QString shownEmail(HomeScreen* home) {
        auto* icon = qobject_cast<UserIcon*>(home->badge()->content());
        return icon ? icon->email() : QStringLiteral("<no icon>");
    }
    // The widget's rectangle in the screen's coordinates, so nested widgets can be compared with
    // the margins.
    static QRect box(QWidget* screen, QWidget* widget) {
        return QRect(widget->mapTo(screen, QPoint(0, 0)), widget->size());
    }

    std::unique_ptr<QTemporaryDir> m_dataDir;
    std::unique_ptr<AppWindow> m_window;
    // Owned by Facilities; only valid while the opener installed in init stays in place.
    RecordingUrlOpener* m_opener = nullptr;
    RecordingSpeechSynthesizer* m_speech = nullptr;
};

// Generates main(), which creates the QApplication and runs every private slot as a test.
QTEST_MAIN(TestHomeScreen)
#include "test_home_screen.moc"
