/*
 * Tests the folder-watch screen from the operator's side: opening it through the navigator,
 * answering or cancelling the folder question with the scripted picker, files appearing below the
 * watched folder, replies from the loopback HTTP server, and the layout the body takes in each
 * view. Every test uses the shared PhotoWatcherWindow, opened by init and closed by cleanup, whose
 * close must report that no analysis outlived its controller. Several tests skip the server and
 * set the controller's fields directly, then call notifyChanged, to check how the body redraws.
 * Picker answers are queued before open(), because the screen asks for a folder while it opens.
 */
#include "app/my_app.h"
#include "controllers/folder_watch.h"
#include "gui/banner_presenter.h"
#include "gui/navigator.h"
#include "platform/watcher/directory_watcher.h"
#include "screens/fish_image_screen.h"
#include "screens/photo_watcher_body.h"
#include "screens/photo_watcher_title_bar.h"
#include "support/http_test_server.h"
#include "support/photo_watcher_window.h"
#include "widgets/loading.h"
#include "widgets/result_picture.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// Draws a 40 by 30 PNG in one colour and returns it base64-encoded, the form that both the reply's
// "Image" field and controller().image carry. The size is the one the results test later checks,
// so a decoded picture of that size came from this reply.
QByteArray pictureBase64() {
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png.toBase64();
}

// Builds the reply JSON by concatenation, and the species is inserted as it is. Callers therefore
// pass it already quoted, as "\"sardine\"", or as the bare literal null, which is how
// nullSpeciesKeepsTheIdleView sends a JSON null species.
QByteArray analysisReply(const QByteArray& species, int detected, int good, int bad) {
    return "{\"Species\":" + species + ",\"Fishes detected\":" + QByteArray::number(detected) +
           ",\"Good fishes\":" + QByteArray::number(good) +
           ",\"Bad fishes\":" + QByteArray::number(bad) + ",\"Image\":\"" + pictureBase64() +
           "\",\"input_image_url\":null,\"result_image_url\":null}";
}

// A 200 reply naming sardine with counts 5, 3 and 2. With hold set, the server keeps the request
// unanswered until release(), which keeps the loading state on screen long enough to measure.
HttpTestServer::Reply sardineReply(bool hold = false) {
    HttpTestServer::Reply reply =
        HttpTestServer::json(200, "OK", analysisReply("\"sardine\"", 5, 3, 2));
    reply.hold = hold;
    return reply;
}

// Rounds halves away from zero, as std::lround does, to give the expected pixel sizes derived from
// window fractions. For example, h = 560 gives 560 / 2.5 = 224 and 560 / 4.0 = 140.
int rounded(double value) {
    return static_cast<int>(std::lround(value));
}

} // namespace

// Each private slot is one Qt Test case. m_app is a single member reopened by init for each case,
// so one case's files, replies and picker script do not carry into the next.
class TestPhotoWatcher : public QObject {
    Q_OBJECT
    PhotoWatcherWindow m_app;

    Navigator& nav() const { return m_app.nav(); }
    MyCameraController& controller() const { return m_app.controller(); }
    QString folder() const { return m_app.folder(); }

    // Opens the screen as the model tiles do; the picker answers at once.
    PhotoWatcher* open() {
        // Returns nullptr when the navigator gives no route or its widget is not a PhotoWatcher,
        // so every caller QVERIFYs the result before using it.
        Route* route = nav().openScreen<PhotoWatcher>([] { return new PhotoWatcher; });
        return route ? qobject_cast<PhotoWatcher*>(route->widget()) : nullptr;
    }

    // Counts the debug lines that announce a new file. Comparing this with the request count shows
    // that each file was taken exactly once, not once per file-system event.
    int newFileLines() const {
        return static_cast<int>(
            m_app.debug().messages().filter(QStringLiteral("New file added: ")).size());
    }

    // isVisible is true only when the widget and all its ancestors are shown, so this checks what
    // is actually on screen rather than just the widget's own hidden flag.
    static bool shown(const QWidget& widget) { return widget.isVisible(); }

    // Waits until `watcher`-independent evidence says the folder's notifications have been
    // handled: a watcher of our own on the same folder reports the file. The screen's watch,
    // if any, would have reported it in the same round.
    static void settle(const QString& watchedFolder, const QString& file) {
        // A separate watcher on the same folder gives evidence that does not depend on the screen;
        // it is destroyed when settle returns.
        DirectoryWatcher probe(watchedFolder);
        QSignalSpy added(&probe, &DirectoryWatcher::fileAdded);
        // Written after the probe starts, so the probe reports the file as new.
        writeFile(file);
        // QSignalSpy::wait gives up after its default five seconds, and the test then fails
        // instead of hanging.
        QVERIFY(added.wait());
        // The extra pause lets the screen's own handling of the same round, and any request it
        // starts, finish before the caller counts.
        QTest::qWait(200);
    }

private Q_SLOTS:
    void initTestCase() { MyApp::configure(); }

    void init() { QVERIFY(m_app.open()); }

    // No analysis may outlive the controller it belongs to.
    void cleanup() { QVERIFY(m_app.close()); }

    // The dialog comes up before the screen is first drawn; a cancel leaves the button, whose
    // press asks again; a chosen folder replaces the button with the watching text.
    void cancelThenChoose() {
        // Starts true and is cleared only inside onAsk, so if the picker is never asked, the check
        // below that the screen was undrawn fails as well.
        bool drawnBeforeAsked = true;
        m_app.picker().onAsk = [&] {
            drawnBeforeAsked = false;
            // Every PhotoWatcher under the window is checked, because the screen pointer is not
            // known yet while the picker is being asked.
            for (const PhotoWatcher* screen : m_app.window().findChildren<PhotoWatcher*>())
                drawnBeforeAsked = drawnBeforeAsked || screen->isVisible();
        };
        // Answers are used in order: the ask made while opening is cancelled, and the one from the
        // button press gets the folder.
        m_app.picker().cancelNext();
        m_app.picker().chooseNext(folder());

        QPointer<PhotoWatcher> screen = open();
        QVERIFY(screen);
        QCOMPARE(m_app.picker().askCount(), 1);
        QVERIFY(!drawnBeforeAsked);
        QCOMPARE(nav().currentRouteName(), QStringLiteral("/PhotoWatcher"));
        PhotoWatcherBody& body = screen->body();
        QVERIFY(shown(body.selectFolderButton()));
        QCOMPARE(body.selectFolderButton().text(), QStringLiteral("Select Folder to Watch"));
        QVERIFY(body.selectFolderButton().isEnabled());
        QVERIFY(!shown(body.watchingText()));
        QVERIFY(!screen->state().watchedFolder);
        QVERIFY(!screen->state().watcher);

        // The checks after this click use no QTRY, so the press asks the picker and installs the
        // watch before mouseClick returns.
        QTest::mouseClick(&body.selectFolderButton(), Qt::LeftButton);
        QCOMPARE(m_app.picker().askCount(), 2);
        QCOMPARE(screen->state().watchedFolder, std::optional<QString>(folder()));
        QVERIFY(screen->state().watcher);
        QVERIFY(!shown(body.selectFolderButton()));
        QVERIFY(shown(body.watchingText()));
        QCOMPARE(body.watchingText().text(),
                 QStringLiteral("Watching ") + folder() + QStringLiteral(" for new photos..."));
        // The band appears only with a result, and there is none yet.
        QVERIFY(!shown(body.disclaimerBand()));
    }

    // The screen works from the keyboard: Tab reaches the back arrow and the select-folder
    // button, and Return on the button asks for a folder.
    void keyboardReachesEveryControl() {
        // Only a cancel is queued, so the screen stays idle with the select button showing, which
        // gives Tab a button to reach.
        m_app.picker().cancelNext();
        QPointer<PhotoWatcher> screen = open();
        QVERIFY(screen);
        // Waits for the navigator's transition to end, so visibility and focus are final before
        // tabbing.
        QTRY_VERIFY(!nav().isAnimating());
        m_app.window().activateWindow();
        QWidget* back = &screen->titleBar().backButton();
        QPushButton* select = &screen->body().selectFolderButton();
        QSet<QWidget*> reached;
        // Four Tab presses, with every focused widget collected in a set. Order does not matter,
        // only that both controls come up within four steps.
        for (int i = 0; i < 4; ++i) {
            // Tab goes to the focused widget, or to the window while nothing has focus yet.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget()
                                                        : &m_app.window(),
                            Qt::Key_Tab);
            reached.insert(QApplication::focusWidget());
        }
        QVERIFY(reached.contains(back));
        QVERIFY(reached.contains(select));
        select->setFocus(Qt::TabFocusReason);
        // Queued before Return, so the ask the key triggers is the second ask and receives the
        // folder.
        m_app.picker().chooseNext(folder());
        QTest::keyClick(select, Qt::Key_Return);
        QCOMPARE(m_app.picker().askCount(), 2);
        QCOMPARE(screen->state().watchedFolder, std::optional<QString>(folder()));
    }

    // A failing picker reaches the uncaught-error handler; the screen stays without a folder.
    void pickerFailureLeavesNoFolder() {
        // The picker's next ask fails with this message. The test expects the message in the debug
        // output and no folder or watch left behind.
        m_app.picker().failNext(QStringLiteral("dialog unavailable"));
        PhotoWatcher* screen = open();
        QVERIFY(screen);
        QVERIFY(m_app.debug().contains(QStringLiteral("dialog unavailable")));
        QVERIFY(!screen->state().watchedFolder);
        QVERIFY(!screen->state().watcher);
        QVERIFY(shown(screen->body().selectFolderButton()));
    }

    void newFilesAreAnalysedOnce_data() {
        QTest::addColumn<QStringList>("files");
        // The rows show that subfolders at any depth are watched, that a non-photo file is sent
        // too, and that two files arriving together give two requests.
        QTest::newRow("photo deep in a subfolder") << QStringList{"day 1/camera 2/shot_01.jpg"};
        QTest::newRow("a text file too") << QStringList{"notes.txt"};
        QTest::newRow("two files together") << QStringList{"a.jpg", "b.jpg"};
    }

    // Each new file below the folder makes one request and one debug line; files that were
    // there before are left alone; the reply ends in the results view.
    void newFilesAreAnalysedOnce() {
        QFETCH(QStringList, files);
        // Written before the screen opens, so it predates the watch; the debug output must never
        // mention it.
        writeFile(m_app.pathOf(QStringLiteral("old/before.jpg")));
        m_app.server().enqueue(sardineReply());
        m_app.picker().chooseNext(folder());
        PhotoWatcher* screen = open();
        QVERIFY(screen && screen->state().watcher);

        for (const QString& file : files)
            writeFile(m_app.pathOf(file));
        // Waits for as many requests as files written, before the settle round adds its own probe.
        QTRY_COMPARE(m_app.server().requests().size(), files.size());
        QTRY_VERIFY(!controller().loading);
        QTRY_COMPARE(screen->body().view(), PhotoWatcherBody::View::Results);
        // The probe goes into a new subfolder. Once an independent watcher has seen it, any late
        // duplicate events for the earlier files would have been handled too.
        settle(folder(), m_app.pathOf(QStringLiteral("zz-settle/probe")));
        m_app.server().release(); // nothing is held; the probe's own request is answered
        QTRY_VERIFY(!controller().loading);

        const int expected = static_cast<int>(files.size()) + 1; // the probe file counts too
        QCOMPARE(m_app.server().requests().size(), expected);
        QCOMPARE(newFileLines(), expected);
        for (const QString& file : files)
            QVERIFY(m_app.debug().messages().contains(QStringLiteral("New file added: ") +
                                                      m_app.pathOf(file)));
        // The file that was already there is neither sent nor logged.
        QVERIFY(!m_app.debug().contains(QStringLiteral("before.jpg")));
        for (const auto& request : m_app.server().requests())
            QCOMPARE(request.target, QByteArray("/post/"));

        PhotoWatcherBody& body = screen->body();
        QVERIFY(shown(body.resultsView()));
        QVERIFY(shown(body.disclaimerBand()));
        QVERIFY(!shown(body.loadingBox()));
        QVERIFY(!shown(body.watchingText()));
        // Finds result lines by object name under the screen. The names are those the body gives
        // its labels.
        auto text = [&](const char* name) {
            return screen->findChild<QLabel*>(QLatin1String(name))->text();
        };
        QCOMPARE(text("speciesLine"), QStringLiteral("Fish Species : sardine"));
        QCOMPARE(text("countLine"), QStringLiteral("Fish Detected : 5"));
        QCOMPARE(text("goodLine"), QStringLiteral("Good Fish : 3"));
        QCOMPARE(text("badLine"), QStringLiteral("Bad Fish : 2"));
        QCOMPARE(body.disclaimerBand().text(),
                 QStringLiteral("*Results are Only Indicative To Aid Consumers"));
        auto* picture = body.imageBox().findChild<ResultPicture*>();
        QVERIFY(picture && picture->isAvailable());
        // 40 by 30 is the PNG from pictureBase64, so the picture shown was decoded from the
        // reply's image.
        QCOMPARE(picture->image().size(), QSize(40, 30));
    }

    // While a request is pending the loading box shows, centred with its margin; over an
    // earlier result it stands at the top, the result is gone and the band stays.
    void loadingBoxWhileARequestIsPending() {
        m_app.server().enqueue(sardineReply(/*hold=*/true));
        m_app.picker().chooseNext(folder());
        PhotoWatcher* screen = open();
        QVERIFY(screen);
        PhotoWatcherBody& body = screen->body();
        // The window's width and height are the basis for every expected rectangle below.
        const int w = m_app.window().width();
        const int h = m_app.window().height();

        writeFile(m_app.pathOf(QStringLiteral("first.jpg")));
        QTRY_COMPARE(m_app.server().heldCount(), 1);
        QVERIFY(controller().loading);
        QVERIFY(shown(body.loadingBox()));
        QVERIFY(!shown(body.resultsView()));
        QVERIFY(!shown(body.disclaimerBand()));
        QVERIFY(!shown(body.watchingText()));
        // For h = 560 the box is 224 high and the margin is 140.
        const int boxHeight = rounded(h / 2.5);
        const int margin = rounded(h / 4.0);
        // With no earlier result, the box is centred in the space below the margin, using integer
        // division. A body 500 high gives (500 - 140 - 224) / 2 + 140 = 208.
        QCOMPARE(body.loadingBox().geometry(),
                 QRect(0, (body.height() - margin - boxHeight) / 2 + margin, w, boxHeight));
        auto* panel = body.loadingBox().findChild<Loading*>();
        QVERIFY(panel && shown(*panel));
        QCOMPARE(panel->text(), QStringLiteral("Loading..."));

        // Answers the held request, so loading ends and the reply is shown.
        m_app.server().release();
        QTRY_COMPARE(body.view(), PhotoWatcherBody::View::Results);
        QVERIFY(!controller().loading);

        writeFile(m_app.pathOf(QStringLiteral("second.jpg")));
        QTRY_COMPARE(m_app.server().heldCount(), 1);
        // This time a result is already stored, so the view is LoadingOverResult rather than plain
        // loading.
        QCOMPARE(body.view(), PhotoWatcherBody::View::LoadingOverResult);
        QVERIFY(!shown(body.resultsView()));
        QVERIFY(shown(body.loadingBox()));
        QVERIFY(shown(body.disclaimerBand()));
        // Over a result, the box is pinned just below the margin instead of being centred, and the
        // band keeps the bottom bandHeight pixels of the body.
        QCOMPARE(body.loadingBox().geometry(), QRect(0, margin, w, boxHeight));
        QCOMPARE(body.disclaimerBand().geometry(),
                 QRect(0, body.height() - PhotoWatcherBody::bandHeight, body.width(),
                       PhotoWatcherBody::bandHeight));

        m_app.server().release();
        QTRY_COMPARE(body.view(), PhotoWatcherBody::View::Results);
        QVERIFY(!shown(body.loadingBox()));
    }

    // A reply without a species stores counts but leaves the idle view.
    void nullSpeciesKeepsTheIdleView() {
        // The literal null becomes a JSON null species, while the counts 2, 1 and 1 are still
        // sent.
        m_app.server().enqueue(HttpTestServer::json(200, "OK", analysisReply("null", 2, 1, 1)));
        m_app.picker().chooseNext(folder());
        PhotoWatcher* screen = open();
        QVERIFY(screen);
        writeFile(m_app.pathOf(QStringLiteral("empty.jpg")));
        QTRY_COMPARE(m_app.server().requests().size(), 1);
        QTRY_VERIFY(!controller().loading);
        // The count is stored even though the species is null; the view still stays Idle.
        QCOMPARE(controller().numberOfFishes, std::optional<std::int64_t>(2));
        QCOMPARE(screen->body().view(), PhotoWatcherBody::View::Idle);
        QVERIFY(shown(screen->body().watchingText()));
        QVERIFY(!shown(screen->body().resultsView()));
        QVERIFY(!shown(screen->body().disclaimerBand()));
    }

    // Back clears the result and leaves; the watch ends with the screen, so a file written
    // afterwards is not analysed, and the next opening asks again and starts idle.
    void backArrowLeavesAndEndsTheWatch() {
        m_app.server().enqueue(sardineReply());
        m_app.picker().chooseNext(folder());
        QPointer<PhotoWatcher> screen = open();
        QVERIFY(screen);
        // A QPointer turns null when the FolderWatch is destroyed, which lets the check below wait
        // for the watch's deletion and not just its detachment from the screen.
        QPointer<FolderWatch> watch = screen->state().watcher.get();
        QVERIFY(watch && watch->directoryWatcher());
        writeFile(m_app.pathOf(QStringLiteral("shot.jpg")));
        QTRY_COMPARE(screen->body().view(), PhotoWatcherBody::View::Results);
        QTRY_VERIFY(!controller().loading);
        // A result must be stored before the click, so that its clearing below means something.
        QVERIFY(!controller().result.isEmpty());

        QTest::mouseClick(&screen->titleBar().backButton(), Qt::LeftButton);
        QVERIFY(controller().result.isEmpty());
        QCOMPARE(nav().stackNames(), (QStringList{"/login", "/"}));
        // The watch ends when the screen leaves the stack, before its closing transition.
        QVERIFY(screen && !screen->state().watcher);
        QTRY_VERIFY(!watch);
        QTRY_VERIFY(!screen);

        // Snapshots taken after the watch is gone. The settle round then proves that notifications
        // for the folder still arrive, yet nothing reacts to them.
        const int requestsBefore = static_cast<int>(m_app.server().requests().size());
        const int linesBefore = newFileLines();
        settle(folder(), m_app.pathOf(QStringLiteral("after leaving.jpg")));
        QCOMPARE(m_app.server().requests().size(), requestsBefore);
        QCOMPARE(newFileLines(), linesBefore);

        // Reopened on the same folder: asked again, idle, and one request per new file.
        m_app.picker().cancelNext();
        m_app.picker().chooseNext(folder());
        QPointer<PhotoWatcher> again = open();
        QVERIFY(again);
        // The count is cumulative: one ask from the first opening and one from this opening,
        // before the button is pressed.
        QCOMPARE(m_app.picker().askCount(), 2);
        QCOMPARE(again->body().view(), PhotoWatcherBody::View::Idle);
        QVERIFY(shown(again->body().selectFolderButton()));
        QTest::mouseClick(&again->body().selectFolderButton(), Qt::LeftButton);
        QVERIFY(shown(again->body().watchingText()));
        writeFile(m_app.pathOf(QStringLiteral("reopened.jpg")));
        QTRY_COMPARE(m_app.server().requests().size(), requestsBefore + 1);
        QTRY_VERIFY(!controller().loading);
        settle(folder(), m_app.pathOf(QStringLiteral("probe")));
        QTRY_VERIFY(!controller().loading);
        // One request for reopened.jpg and one for the settle probe, so the new watch took each
        // file once.
        QCOMPARE(m_app.server().requests().size(), requestsBefore + 2); // the probe, once
    }

    // With a banner up, back clears the result and closes the banner only.
    void backArrowWithABannerClosesTheBannerOnly() {
        m_app.picker().chooseNext(folder());
        PhotoWatcher* screen = open();
        QVERIFY(screen);
        // The result is set through the controller's fields with no server involved; notifyChanged
        // makes the body redraw from them.
        controller().result = QStringLiteral("sardine");
        controller().numberOfFishes = controller().goodFishes = controller().badFishes = 1;
        controller().notifyChanged();
        QCOMPARE(screen->body().view(), PhotoWatcherBody::View::Results);

        // The spy is attached before the banner is shown, so its removal cannot be missed.
        QSignalSpy removed(&nav().banners(), &BannerPresenter::bannerRemoved);
        nav().showBanner(QStringLiteral("Login Success"), QStringLiteral("Login Successful"),
                         Qt::green);
        // With a banner up, back clears the result but keeps the route and the watch; only the
        // banner goes away.
        QTest::mouseClick(&screen->titleBar().backButton(), Qt::LeftButton);
        QVERIFY(controller().result.isEmpty());
        QCOMPARE(nav().currentRouteName(), QStringLiteral("/PhotoWatcher"));
        QCOMPARE(screen->body().view(), PhotoWatcherBody::View::Idle);
        QVERIFY(shown(screen->body().watchingText()));
        QVERIFY(screen->state().watcher);
        // Waits up to five seconds for the banner to go, then checks that its removal did not
        // leave the screen either.
        QVERIFY(removed.wait(5000));
        QCOMPARE(nav().currentRouteName(), QStringLiteral("/PhotoWatcher"));
    }

    void titleNamesTheModel_data() {
        QTest::addColumn<QString>("fishName");
        QTest::addColumn<QString>("title");
        // The expected title is the fish name in upper case followed by " MODEL", with inner
        // spaces kept, as in the white prawn row.
        QTest::newRow("sardine") << "sardine"
                                 << "SARDINE MODEL";
        QTest::newRow("mackerel") << "mackerel"
                                  << "MACKEREL MODEL";
        QTest::newRow("white prawn") << "white prawn"
                                     << "WHITE PRAWN MODEL";
    }

    void titleNamesTheModel() {
        QFETCH(QString, fishName);
        QFETCH(QString, title);
        // Set before opening; no picker answer is queued, because only the title bar is checked.
        controller().fishName = fishName;
        PhotoWatcher* screen = open();
        QVERIFY(screen);
        QLabel& label = screen->titleBar().title();
        QCOMPARE(label.text(), title);
        QVERIFY(label.font().bold());
        QCOMPARE(label.font().pixelSize(), PhotoWatcherTitleBar::titlePixelSize);
        // Centred in the bar where it fits beside the back arrow.
        const QRect bar = screen->titleBar().rect();
        // The title must start at or right of the back arrow's right edge, so the two never
        // overlap.
        QVERIFY(label.geometry().left() >= screen->titleBar().backButton().geometry().right());
        // Centring is checked only when the label plus a leading width on each side fits in the
        // bar. Otherwise the arrow pushes it off centre, and the 1 pixel tolerance allows for odd
        // widths.
        if (label.sizeHint().width() + 2 * PhotoWatcherTitleBar::leadingWidth <= bar.width())
            QVERIFY(std::abs(label.geometry().center().x() - bar.center().x()) <= 1);
    }

    void countWithoutAValueShowsADash_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("withDetected");
        QTest::addColumn<QString>("countLine");
        QTest::addColumn<QString>("goodLine");
        QTest::addColumn<QString>("badLine");
        // The category word replaces "Fish" in every line, and withDetected decides whether
        // numberOfFishes has a value.
        QTest::newRow("no counts at all") << "Fish" << false << "Fish Detected : -"
                                          << "Good Fish : -"
                                          << "Bad Fish : -";
        QTest::newRow("only detected") << "Prawn" << true << "Prawn Detected : 4"
                                       << "Good Prawn : -"
                                       << "Bad Prawn : -";
    }

    // A reply that failed after its species leaves counts without a value; the screen still
    // builds and shows a dash for each.
    void countWithoutAValueShowsADash() {
        QFETCH(QString, category);
        QFETCH(bool, withDetected);
        QFETCH(QString, countLine);
        QFETCH(QString, goodLine);
        QFETCH(QString, badLine);
        m_app.picker().chooseNext(folder());
        PhotoWatcher* screen = open();
        QVERIFY(screen);
        controller().category = category;
        controller().result = QStringLiteral("sardine");
        // The good and bad counts are never set in this test, so only the detected count can have
        // a value; each line without one must show "-".
        controller().numberOfFishes =
            withDetected ? std::optional<std::int64_t>(4) : std::optional<std::int64_t>();
        controller().notifyChanged();
        QCOMPARE(screen->body().view(), PhotoWatcherBody::View::Results);
        QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("countLine"))->text(), countLine);
        QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("goodLine"))->text(), goodLine);
        QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("badLine"))->text(), badLine);
        // The species line uses the category word too.
        QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("speciesLine"))->text(),
                 category + QStringLiteral(" Species : sardine"));
        // No picture stored: the image box holds the controller's empty box.
        QVERIFY(!screen->body().imageBox().findChild<ResultPicture*>());
    }

    // The picture is made again only when the stored picture changes.
    void pictureIsRebuiltOnlyWhenItChanges() {
        m_app.picker().chooseNext(folder());
        PhotoWatcher* screen = open();
        QVERIFY(screen);
        controller().result = QStringLiteral("sardine");
        controller().image = QString::fromLatin1(pictureBase64());
        controller().notifyChanged();
        // A QPointer lets the test notice when this picture object is deleted.
        QPointer<ResultPicture> first = screen->body().imageBox().findChild<ResultPicture*>();
        QVERIFY(first);
        controller().numberOfFishes = 9;
        controller().notifyChanged();
        // Changing only a count keeps the same ResultPicture object, compared by pointer.
        QCOMPARE(screen->body().imageBox().findChild<ResultPicture*>(), first.data());
        QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("countLine"))->text(),
                 QStringLiteral("Fish Detected : 9"));
        controller().image = QStringLiteral("bm90IGEgcGljdHVyZQ=="); // not a picture
        controller().notifyChanged();
        // After the image string changes, the old picture is deleted. QTRY allows for that
        // deletion being deferred.
        QTRY_VERIFY(!first);
        auto* broken = screen->body().imageBox().findChild<ResultPicture*>();
        // A picture that cannot be decoded still puts a ResultPicture in the box, but one that
        // reports itself unavailable.
        QVERIFY(broken && !broken->isAvailable());
    }

    void sizesFollowTheWindow_data() {
        QTest::addColumn<QSize>("windowSize");
        QTest::newRow("smallest") << QSize(360, 560);
        QTest::newRow("wide") << QSize(900, 700);
        QTest::newRow("tall") << QSize(500, 1000);
    }

    // The image box is W by H/2 and the loading box W by H/2.5, after every resize.
    void sizesFollowTheWindow() {
        QFETCH(QSize, windowSize);
        m_app.picker().chooseNext(folder());
        PhotoWatcher* screen = open();
        QVERIFY(screen);
        PhotoWatcherBody& body = screen->body();
        controller().result = QStringLiteral("sardine");
        controller().image = QString::fromLatin1(pictureBase64());
        controller().notifyChanged();

        // Resizing may be applied late by the window system, so QTRY waits for the size before the
        // boxes are checked.
        m_app.window().resize(windowSize);
        QTRY_COMPARE(m_app.window().size(), windowSize);
        const int w = windowSize.width();
        const int h = windowSize.height();
        // The image box is W by round(H / 2). For the tall row, 500 by 1000, that is 500 by 500,
        // and the picture fills it.
        QTRY_COMPARE(body.imageBox().size(), QSize(w, rounded(h / 2.0)));
        QCOMPARE(body.imageBox().findChild<ResultPicture*>()->size(), QSize(w, rounded(h / 2.0)));
        QCOMPARE(body.disclaimerBand().width(), w);

        // Loading is set directly over the stored result, so the box sits at the margin: for 900
        // by 700 it is at y 175 and 280 high.
        controller().loading = true;
        controller().notifyChanged();
        QCOMPARE(body.loadingBox().geometry(), QRect(0, rounded(h / 4.0), w, rounded(h / 2.5)));
        // Clears loading again, so the controller is not left mid-analysis when cleanup closes the
        // window.
        controller().loading = false;
        controller().notifyChanged();
    }
};

// Generates main, which creates the QApplication and runs every private slot, with init before
// each and cleanup after each.
QTEST_MAIN(TestPhotoWatcher)

#include "test_photo_watcher.moc"
