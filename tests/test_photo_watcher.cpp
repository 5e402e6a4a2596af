#include "app/my_app.h"
#include "controllers/camera_controller.h"
#include "core/debug_output.h"
#include "core/service_registry.h"
#include "core/settings.h"
#include "credential_fixtures.h"
#include "gui/banner_presenter.h"
#include "gui/navigator.h"
#include "platform/facilities.h"
#include "platform/watcher/directory_watcher.h"
#include "screens/fish_image_screen.h"
#include "screens/photo_watcher_body.h"
#include "screens/photo_watcher_title_bar.h"
#include "support/http_test_server.h"
#include "support/memory_secret_store.h"
#include "support/recording_speech_synthesizer.h"
#include "support/scripted_folder_picker.h"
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
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

QByteArray pictureBase64() {
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png.toBase64();
}

QByteArray analysisReply(const QByteArray& species, int detected, int good, int bad) {
    return "{\"Species\":" + species + ",\"Fishes detected\":" + QByteArray::number(detected) +
           ",\"Good fishes\":" + QByteArray::number(good) +
           ",\"Bad fishes\":" + QByteArray::number(bad) + ",\"Image\":\"" + pictureBase64() +
           "\",\"input_image_url\":null,\"result_image_url\":null}";
}

HttpTestServer::Reply sardineReply(bool hold = false) {
    HttpTestServer::Reply reply =
        HttpTestServer::json(200, "OK", analysisReply("\"sardine\"", 5, 3, 2));
    reply.hold = hold;
    return reply;
}

void writeFile(const QString& path, const QByteArray& content = "photo bytes") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(content);
}

int rounded(double value) {
    return static_cast<int>(std::lround(value));
}

} // namespace

class TestPhotoWatcher : public QObject {
    Q_OBJECT
    std::unique_ptr<AppWindow> m_window;
    HttpTestServer* m_server = nullptr;
    ScriptedFolderPicker* m_picker = nullptr;
    RecordingSpeechSynthesizer* m_speech = nullptr;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_prefsDir;
    std::unique_ptr<DebugCapture> m_debug;

    Navigator& nav() const { return m_window->navigator(); }
    MyCameraController& controller() const { return ServiceRegistry::find<MyCameraController>(); }
    QString folder() const { return m_dir->path(); }

    // Opens the screen as the model tiles do; the picker answers at once.
    PhotoWatcher* open() {
        Route* route = nav().openScreen<PhotoWatcher>([] { return new PhotoWatcher; });
        return route ? qobject_cast<PhotoWatcher*>(route->widget()) : nullptr;
    }

    int newFileLines() const {
        return static_cast<int>(
            m_debug->messages().filter(QStringLiteral("New file added: ")).size());
    }

    static bool shown(const QWidget& widget) { return widget.isVisible(); }

    // Waits until `watcher`-independent evidence says the folder's notifications have been
    // handled: a watcher of our own on the same folder reports the file. The screen's watch,
    // if any, would have reported it in the same round.
    static void settle(const QString& watchedFolder, const QString& file) {
        DirectoryWatcher probe(watchedFolder);
        QSignalSpy added(&probe, &DirectoryWatcher::fileAdded);
        writeFile(file);
        QVERIFY(added.wait());
        QTest::qWait(200);
    }

private Q_SLOTS:
    void initTestCase() { MyApp::configure(); }

    void init() {
        m_debug = std::make_unique<DebugCapture>();
        m_server = new HttpTestServer;
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_prefsDir = std::make_unique<QTemporaryDir>();
        installPreferencesIn(m_prefsDir->path()); // the home screen beneath reads the e-mail

        auto secrets = std::make_unique<MemorySecretStore>();
        secrets->entries.insert(QStringLiteral("access_token"), QStringLiteral("token-for-tests"));
        Facilities::setSecretStore(std::move(secrets));
        auto picker = std::make_unique<ScriptedFolderPicker>();
        m_picker = picker.get();
        Facilities::setFolderPicker(std::move(picker));
        installRecordingSpeech(m_speech);
        DeploymentSettings settings;
        settings.analysisUrl = m_server->url(QStringLiteral("/post/"));
        setDeploymentSettings(settings);

        m_window = MyApp::build();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        nav().openNamed(QStringLiteral("/"));
    }

    void cleanup() {
        // No analysis may outlive the controller it belongs to.
        m_server->release();
        QTRY_VERIFY(!controller().loading);
        m_window.reset();
        ServiceRegistry::clear();
        Facilities::clear();
        setDeploymentSettings(DeploymentSettings());
        delete m_server;
        m_dir.reset();
        m_debug.reset();
    }

    // The dialog comes up before the screen is first drawn; a cancel leaves the button, whose
    // press asks again; a chosen folder replaces the button with the watching text.
    void cancelThenChoose() {
        bool drawnBeforeAsked = true;
        m_picker->onAsk = [&] {
            drawnBeforeAsked = false;
            for (const PhotoWatcher* screen : m_window->findChildren<PhotoWatcher*>())
                drawnBeforeAsked = drawnBeforeAsked || screen->isVisible();
        };
        m_picker->cancelNext();
        m_picker->chooseNext(folder());

        QPointer<PhotoWatcher> screen = open();
        QVERIFY(screen);
        QCOMPARE(m_picker->askCount(), 1);
        QVERIFY(!drawnBeforeAsked);
        QCOMPARE(nav().currentRouteName(), QStringLiteral("/PhotoWatcher"));
        PhotoWatcherBody& body = screen->body();
        QVERIFY(shown(body.selectFolderButton()));
        QCOMPARE(body.selectFolderButton().text(), QStringLiteral("Select Folder to Watch"));
        QVERIFY(body.selectFolderButton().isEnabled());
        QVERIFY(!shown(body.watchingText()));
        QVERIFY(!screen->state().watchedFolder);
        QVERIFY(!screen->state().watcher);

        QTest::mouseClick(&body.selectFolderButton(), Qt::LeftButton);
        QCOMPARE(m_picker->askCount(), 2);
        QCOMPARE(screen->state().watchedFolder, std::optional<QString>(folder()));
        QVERIFY(screen->state().watcher);
        QVERIFY(!shown(body.selectFolderButton()));
        QVERIFY(shown(body.watchingText()));
        QCOMPARE(body.watchingText().text(),
                 QStringLiteral("Watching ") + folder() + QStringLiteral(" for new photos..."));
        QVERIFY(!shown(body.disclaimerBand()));
    }

    // The screen works from the keyboard: Tab reaches the back arrow and the select-folder
    // button, and Return on the button asks for a folder.
    void keyboardReachesEveryControl() {
        m_picker->cancelNext();
        QPointer<PhotoWatcher> screen = open();
        QVERIFY(screen);
        QTRY_VERIFY(!nav().isAnimating());
        m_window->activateWindow();
        QWidget* back = &screen->titleBar().backButton();
        QPushButton* select = &screen->body().selectFolderButton();
        QSet<QWidget*> reached;
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget()
                                                        : m_window.get(),
                            Qt::Key_Tab);
            reached.insert(QApplication::focusWidget());
        }
        QVERIFY(reached.contains(back));
        QVERIFY(reached.contains(select));
        select->setFocus(Qt::TabFocusReason);
        m_picker->chooseNext(folder());
        QTest::keyClick(select, Qt::Key_Return);
        QCOMPARE(m_picker->askCount(), 2);
        QCOMPARE(screen->state().watchedFolder, std::optional<QString>(folder()));
    }

    // A failing picker reaches the uncaught-error handler; the screen stays without a folder.
    void pickerFailureLeavesNoFolder() {
        m_picker->failNext(QStringLiteral("dialog unavailable"));
        PhotoWatcher* screen = open();
        QVERIFY(screen);
        QVERIFY(m_debug->contains(QStringLiteral("dialog unavailable")));
        QVERIFY(!screen->state().watchedFolder);
        QVERIFY(!screen->state().watcher);
        QVERIFY(shown(screen->body().selectFolderButton()));
    }

    void newFilesAreAnalysedOnce_data() {
        QTest::addColumn<QStringList>("files");
        QTest::newRow("photo deep in a subfolder") << QStringList{"day 1/camera 2/shot_01.jpg"};
        QTest::newRow("a text file too") << QStringList{"notes.txt"};
        QTest::newRow("two files together") << QStringList{"a.jpg", "b.jpg"};
    }

    // Each new file below the folder makes one request and one debug line; files that were
    // there before are left alone; the reply ends in the results view.
    void newFilesAreAnalysedOnce() {
        QFETCH(QStringList, files);
        writeFile(m_dir->filePath(QStringLiteral("old/before.jpg")));
        m_server->enqueue(sardineReply());
        m_picker->chooseNext(folder());
        PhotoWatcher* screen = open();
        QVERIFY(screen && screen->state().watcher);

        for (const QString& file : files)
            writeFile(m_dir->filePath(file));
        QTRY_COMPARE(m_server->requests().size(), files.size());
        QTRY_VERIFY(!controller().loading);
        QTRY_COMPARE(screen->body().view(), PhotoWatcherBody::View::Results);
        settle(folder(), m_dir->filePath(QStringLiteral("zz-settle/probe")));
        m_server->release(); // nothing is held; the probe's own request is answered
        QTRY_VERIFY(!controller().loading);

        const int expected = static_cast<int>(files.size()) + 1; // the probe file counts too
        QCOMPARE(m_server->requests().size(), expected);
        QCOMPARE(newFileLines(), expected);
        for (const QString& file : files)
            QVERIFY(m_debug->messages().contains(QStringLiteral("New file added: ") +
                                                 m_dir->filePath(file)));
        QVERIFY(!m_debug->contains(QStringLiteral("before.jpg")));
        for (const auto& request : m_server->requests())
            QCOMPARE(request.target, QByteArray("/post/"));

        PhotoWatcherBody& body = screen->body();
        QVERIFY(shown(body.resultsView()));
        QVERIFY(shown(body.disclaimerBand()));
        QVERIFY(!shown(body.loadingBox()));
        QVERIFY(!shown(body.watchingText()));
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
        QCOMPARE(picture->image().size(), QSize(40, 30));
    }

    // While a request is pending the loading box shows, centred with its margin; over an
    // earlier result it stands at the top, the result is gone and the band stays.
    void loadingBoxWhileARequestIsPending() {
        m_server->enqueue(sardineReply(/*hold=*/true));
        m_picker->chooseNext(folder());
        PhotoWatcher* screen = open();
        QVERIFY(screen);
        PhotoWatcherBody& body = screen->body();
        const int w = m_window->width();
        const int h = m_window->height();

        writeFile(m_dir->filePath(QStringLiteral("first.jpg")));
        QTRY_COMPARE(m_server->heldCount(), 1);
        QVERIFY(controller().loading);
        QVERIFY(shown(body.loadingBox()));
        QVERIFY(!shown(body.resultsView()));
        QVERIFY(!shown(body.disclaimerBand()));
        QVERIFY(!shown(body.watchingText()));
        const int boxHeight = rounded(h / 2.5);
        const int margin = rounded(h / 4.0);
        QCOMPARE(body.loadingBox().geometry(),
                 QRect(0, (body.height() - margin - boxHeight) / 2 + margin, w, boxHeight));
        auto* panel = body.loadingBox().findChild<Loading*>();
        QVERIFY(panel && shown(*panel));
        QCOMPARE(panel->text(), QStringLiteral("Loading..."));

        m_server->release();
        QTRY_COMPARE(body.view(), PhotoWatcherBody::View::Results);
        QVERIFY(!controller().loading);

        writeFile(m_dir->filePath(QStringLiteral("second.jpg")));
        QTRY_COMPARE(m_server->heldCount(), 1);
        QCOMPARE(body.view(), PhotoWatcherBody::View::LoadingOverResult);
        QVERIFY(!shown(body.resultsView()));
        QVERIFY(shown(body.loadingBox()));
        QVERIFY(shown(body.disclaimerBand()));
        QCOMPARE(body.loadingBox().geometry(), QRect(0, margin, w, boxHeight));
        QCOMPARE(body.disclaimerBand().geometry(),
                 QRect(0, body.height() - PhotoWatcherBody::bandHeight, body.width(),
                       PhotoWatcherBody::bandHeight));

        m_server->release();
        QTRY_COMPARE(body.view(), PhotoWatcherBody::View::Results);
        QVERIFY(!shown(body.loadingBox()));
    }

    // A reply without a species stores counts but leaves the idle view.
    void nullSpeciesKeepsTheIdleView() {
        m_server->enqueue(HttpTestServer::json(200, "OK", analysisReply("null", 2, 1, 1)));
        m_picker->chooseNext(folder());
        PhotoWatcher* screen = open();
        QVERIFY(screen);
        writeFile(m_dir->filePath(QStringLiteral("empty.jpg")));
        QTRY_COMPARE(m_server->requests().size(), 1);
        QTRY_VERIFY(!controller().loading);
        QCOMPARE(controller().numberOfFishes, std::optional<std::int64_t>(2));
        QCOMPARE(screen->body().view(), PhotoWatcherBody::View::Idle);
        QVERIFY(shown(screen->body().watchingText()));
        QVERIFY(!shown(screen->body().resultsView()));
        QVERIFY(!shown(screen->body().disclaimerBand()));
    }

    // Back clears the result and leaves; the watch ends with the screen, so a file written
    // afterwards is not analysed, and the next opening asks again and starts idle.
    void backArrowLeavesAndEndsTheWatch() {
        m_server->enqueue(sardineReply());
        m_picker->chooseNext(folder());
        QPointer<PhotoWatcher> screen = open();
        QVERIFY(screen);
        QPointer<DirectoryWatcher> watch = screen->state().watcher.get();
        QVERIFY(watch);
        writeFile(m_dir->filePath(QStringLiteral("shot.jpg")));
        QTRY_COMPARE(screen->body().view(), PhotoWatcherBody::View::Results);
        QTRY_VERIFY(!controller().loading);
        QVERIFY(!controller().result.isEmpty());

        QTest::mouseClick(&screen->titleBar().backButton(), Qt::LeftButton);
        QVERIFY(controller().result.isEmpty());
        QCOMPARE(nav().stackNames(), (QStringList{"/login", "/"}));
        // The watch ends when the screen leaves the stack, before its closing transition.
        QVERIFY(screen && !screen->state().watcher);
        QTRY_VERIFY(!watch);
        QTRY_VERIFY(!screen);

        const int requestsBefore = static_cast<int>(m_server->requests().size());
        const int linesBefore = newFileLines();
        settle(folder(), m_dir->filePath(QStringLiteral("after leaving.jpg")));
        QCOMPARE(m_server->requests().size(), requestsBefore);
        QCOMPARE(newFileLines(), linesBefore);

        // Reopened on the same folder: asked again, idle, and one request per new file.
        m_picker->cancelNext();
        m_picker->chooseNext(folder());
        QPointer<PhotoWatcher> again = open();
        QVERIFY(again);
        QCOMPARE(m_picker->askCount(), 2);
        QCOMPARE(again->body().view(), PhotoWatcherBody::View::Idle);
        QVERIFY(shown(again->body().selectFolderButton()));
        QTest::mouseClick(&again->body().selectFolderButton(), Qt::LeftButton);
        QVERIFY(shown(again->body().watchingText()));
        writeFile(m_dir->filePath(QStringLiteral("reopened.jpg")));
        QTRY_COMPARE(m_server->requests().size(), requestsBefore + 1);
        QTRY_VERIFY(!controller().loading);
        settle(folder(), m_dir->filePath(QStringLiteral("probe")));
        QTRY_VERIFY(!controller().loading);
        QCOMPARE(m_server->requests().size(), requestsBefore + 2); // the probe, once
    }

    // With a banner up, back clears the result and closes the banner only.
    void backArrowWithABannerClosesTheBannerOnly() {
        m_picker->chooseNext(folder());
        PhotoWatcher* screen = open();
        QVERIFY(screen);
        controller().result = QStringLiteral("sardine");
        controller().numberOfFishes = controller().goodFishes = controller().badFishes = 1;
        controller().notifyChanged();
        QCOMPARE(screen->body().view(), PhotoWatcherBody::View::Results);

        QSignalSpy removed(&nav().banners(), &BannerPresenter::bannerRemoved);
        nav().showBanner(QStringLiteral("Login Success"), QStringLiteral("Login Successful"),
                         Qt::green);
        QTest::mouseClick(&screen->titleBar().backButton(), Qt::LeftButton);
        QVERIFY(controller().result.isEmpty());
        QCOMPARE(nav().currentRouteName(), QStringLiteral("/PhotoWatcher"));
        QCOMPARE(screen->body().view(), PhotoWatcherBody::View::Idle);
        QVERIFY(shown(screen->body().watchingText()));
        QVERIFY(screen->state().watcher);
        QVERIFY(removed.wait(5000));
        QCOMPARE(nav().currentRouteName(), QStringLiteral("/PhotoWatcher"));
    }

    void titleNamesTheModel_data() {
        QTest::addColumn<QString>("fishName");
        QTest::addColumn<QString>("title");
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
        controller().fishName = fishName;
        PhotoWatcher* screen = open();
        QVERIFY(screen);
        QLabel& label = screen->titleBar().title();
        QCOMPARE(label.text(), title);
        QVERIFY(label.font().bold());
        QCOMPARE(label.font().pixelSize(), PhotoWatcherTitleBar::titlePixelSize);
        // Centred in the bar where it fits beside the back arrow.
        const QRect bar = screen->titleBar().rect();
        QVERIFY(label.geometry().left() >= screen->titleBar().backButton().geometry().right());
        if (label.sizeHint().width() + 2 * PhotoWatcherTitleBar::leadingWidth <= bar.width())
            QVERIFY(std::abs(label.geometry().center().x() - bar.center().x()) <= 1);
    }

    void countWithoutAValueShowsADash_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("withDetected");
        QTest::addColumn<QString>("countLine");
        QTest::addColumn<QString>("goodLine");
        QTest::addColumn<QString>("badLine");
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
        m_picker->chooseNext(folder());
        PhotoWatcher* screen = open();
        QVERIFY(screen);
        controller().category = category;
        controller().result = QStringLiteral("sardine");
        controller().numberOfFishes =
            withDetected ? std::optional<std::int64_t>(4) : std::optional<std::int64_t>();
        controller().notifyChanged();
        QCOMPARE(screen->body().view(), PhotoWatcherBody::View::Results);
        QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("countLine"))->text(), countLine);
        QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("goodLine"))->text(), goodLine);
        QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("badLine"))->text(), badLine);
        QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("speciesLine"))->text(),
                 category + QStringLiteral(" Species : sardine"));
        // No picture stored: the image box holds the controller's empty box.
        QVERIFY(!screen->body().imageBox().findChild<ResultPicture*>());
    }

    // The picture is made again only when the stored picture changes.
    void pictureIsRebuiltOnlyWhenItChanges() {
        m_picker->chooseNext(folder());
        PhotoWatcher* screen = open();
        QVERIFY(screen);
        controller().result = QStringLiteral("sardine");
        controller().image = QString::fromLatin1(pictureBase64());
        controller().notifyChanged();
        QPointer<ResultPicture> first = screen->body().imageBox().findChild<ResultPicture*>();
        QVERIFY(first);
        controller().numberOfFishes = 9;
        controller().notifyChanged();
        QCOMPARE(screen->body().imageBox().findChild<ResultPicture*>(), first.data());
        QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("countLine"))->text(),
                 QStringLiteral("Fish Detected : 9"));
        controller().image = QStringLiteral("bm90IGEgcGljdHVyZQ=="); // not a picture
        controller().notifyChanged();
        QTRY_VERIFY(!first);
        auto* broken = screen->body().imageBox().findChild<ResultPicture*>();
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
        m_picker->chooseNext(folder());
        PhotoWatcher* screen = open();
        QVERIFY(screen);
        PhotoWatcherBody& body = screen->body();
        controller().result = QStringLiteral("sardine");
        controller().image = QString::fromLatin1(pictureBase64());
        controller().notifyChanged();

        m_window->resize(windowSize);
        QTRY_COMPARE(m_window->size(), windowSize);
        const int w = windowSize.width();
        const int h = windowSize.height();
        QTRY_COMPARE(body.imageBox().size(), QSize(w, rounded(h / 2.0)));
        QCOMPARE(body.imageBox().findChild<ResultPicture*>()->size(), QSize(w, rounded(h / 2.0)));
        QCOMPARE(body.disclaimerBand().width(), w);

        controller().loading = true;
        controller().notifyChanged();
        QCOMPARE(body.loadingBox().geometry(), QRect(0, rounded(h / 4.0), w, rounded(h / 2.5)));
        controller().loading = false;
        controller().notifyChanged();
    }
};

QTEST_MAIN(TestPhotoWatcher)

#include "test_photo_watcher.moc"
