// The watch through a shift, as a station meets it: files that are not photos, photos tidied
// into other folders, one photo the service always fails on, a photo made again while it is
// sent, and a watched folder that goes away and comes back. Real watcher on real folders (and
// real mounts where this machine allows them), a loopback service, the recording synthesiser.
#include "app/my_app.h"
#include "controllers/batch_session.h"
#include "controllers/folder_watch.h"
#include "controllers/road_sentences.h"
#include "core/settings.h"
#include "gui/navigator.h"
#include "screens/batch_results_model.h"
#include "screens/fish_image_screen.h"
#include "screens/photo_watcher_body.h"
#include "support/http_test_server.h"
#include "support/photo_watcher_window.h"
#include "widgets/batch_totals_strip.h"

#include <QDir>
#include <QLabel>
#include <QListView>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

namespace {

HttpTestServer::Reply sardine() {
    return HttpTestServer::json(
        200, "OK",
        "{\"Species\":\"sardine\",\"Fishes detected\":4,\"Good fishes\":3,\"Bad fishes\":1,"
        "\"Image\":\"\",\"input_image_url\":null,\"result_image_url\":null}");
}

QString fileNameOf(const HttpTestServer::Request& request) {
    const qsizetype at = request.body.indexOf("filename=\"");
    if (at < 0)
        return {};
    const qsizetype start = at + 10;
    return QString::fromUtf8(request.body.mid(start, request.body.indexOf('"', start) - start));
}

// Runs a system command (mount, umount); false when it is refused here.
bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

} // namespace

class TestFolderWatch : public QObject {
    Q_OBJECT
    PhotoWatcherWindow m_app;
    QPointer<PhotoWatcher> m_screen;

    FolderWatch& watch() const { return *m_screen->state().watcher; }
    PhotoWatcherBody& body() const { return m_screen->body(); }
    QString pathOf(const QString& name) const { return m_app.pathOf(name); }
    QStringList spoken() const { return m_app.speech().spokenTexts(); }

    QStringList sentNames() const {
        QStringList names;
        for (const HttpTestServer::Request& request : m_app.server().requests())
            names << fileNameOf(request);
        return names;
    }

    // Opens the folder-watch screen on `folder` (the window's own folder by default).
    void openScreen(const QString& folder = QString()) {
        m_app.picker().chooseNext(folder.isEmpty() ? m_app.folder() : folder);
        Route* route = m_app.nav().openScreen<PhotoWatcher>([] { return new PhotoWatcher; });
        QVERIFY(route);
        m_screen = qobject_cast<PhotoWatcher*>(route->widget());
        QVERIFY(m_screen);
        QTRY_VERIFY(m_screen->state().watcher);
    }

    // The rows of the batch's results list, newest first, second lines only.
    QStringList resultRows() const {
        const QAbstractItemModel* model = body().resultsList().model();
        QStringList rows;
        for (int row = 0; row < model->rowCount(); ++row)
            rows << model->index(row, 0).data().toString().section(QLatin1Char('\n'), 1);
        return rows;
    }

private Q_SLOTS:
    void initTestCase() { MyApp::configure(); }

    void init() {
        FolderWatch::Options options;
        options.limits.firstBackoff = std::chrono::milliseconds(100);
        options.limits.longestBackoff = std::chrono::milliseconds(400);
        options.folderPoll = std::chrono::milliseconds(200);
        FolderWatch::setDefaultOptions(options);
        QVERIFY(m_app.open());
        QTRY_VERIFY(!m_app.nav().isAnimating());
    }

    void cleanup() {
        m_screen = nullptr;
        const bool finished = m_app.close();
        FolderWatch::setDefaultOptions(FolderWatch::Options{});
        QVERIFY2(finished, "an analysis outlived its controller");
    }

    // Hidden, temporary and system files are never sent: a camera's ".part" file is sent once,
    // under its final name, when it is renamed; nothing else is heard or counted.
    void filesThatAreNotPhotosAreLeftAlone() {
        m_app.server().enqueue(sardine());
        openScreen();
        for (const char* name :
             {"desktop.ini", "Thumbs.db", ".DS_Store", ".hidden.jpg", ".sync/inside.jpg",
              "download.crdownload", "edit.jpg~", "scratch.tmp", "IMG_0001.JPG.PART"})
            writeFile(pathOf(QString::fromLatin1(name)));
        writeFile(pathOf(QStringLiteral("IMG_0002.jpg.part")));
        QTest::qWait(400);
        QVERIFY(QFile::rename(pathOf(QStringLiteral("IMG_0002.jpg.part")),
                              pathOf(QStringLiteral("IMG_0002.jpg"))));
        QTRY_COMPARE(watch().batch().finalCount(), 1);
        QTest::qWait(400);
        QCOMPARE(sentNames(), QStringList{QStringLiteral("IMG_0002.jpg")});
        QCOMPARE(watch().batch().totals().failures, 0);
        QVERIFY(!spoken().join(QLatin1Char('\n')).contains(QStringLiteral("Photo")));
        QCOMPARE(m_app.debug().messages().filter(QStringLiteral("Not sent, not a photo")).size(),
                 10);
    }

    // Analysed photos tidied into a sub-folder, renamed, or copied: the same content is not
    // sent, spoken or counted again; the list says which photo it was.
    void photosMovedOrCopiedAreNotAnalysedAgain() {
        m_app.server().enqueue(sardine());
        openScreen();
        writeFile(pathOf(QStringLiteral("a.jpg")));
        writeFile(pathOf(QStringLiteral("b.jpg")));
        QTRY_COMPARE(watch().batch().totals().photosAnalysed, 2);
        QTRY_VERIFY(!m_app.controller().loading);
        const int heard = static_cast<int>(spoken().size());

        QVERIFY(QDir().mkpath(pathOf(QStringLiteral("done"))));
        QVERIFY(QFile::rename(pathOf(QStringLiteral("a.jpg")),
                              pathOf(QStringLiteral("done/a-tidied.jpg"))));
        QVERIFY(QFile::copy(pathOf(QStringLiteral("b.jpg")), pathOf(QStringLiteral("b copy.jpg"))));
        QTRY_COMPARE(watch().batch().finalCount(), 4);
        QTest::qWait(300);
        QCOMPARE(m_app.server().requests().size(), 2);
        QCOMPARE(watch().batch().totals().photosAnalysed, 2);
        QCOMPARE(watch().batch().totals().failures, 0);
        QCOMPARE(spoken().size(), heard);
        QCOMPARE(m_screen->totalsStrip().totalsText().text(),
                 QStringLiteral("2 photos analysed · 8 items · 6 good · 2 bad · 25.0% bad"));
        QStringList rows = resultRows().mid(0, 2);
        rows.sort();
        QCOMPARE(rows, (QStringList{QStringLiteral("Already analysed as a.jpg"),
                                    QStringLiteral("Already analysed as b.jpg")}));
        // The screen still shows a real result, not the copies.
        QCOMPARE(body().view(), PhotoWatcherBody::View::Results);
    }

    // One photo the service always fails on: the photos after it are analysed at once, and it
    // ends as failed (heard once) after its tries instead of being sent for ever.
    void photoTheServiceAlwaysFailsOnHoldsNobody() {
        m_app.server().setResponder([](const HttpTestServer::Request& request) {
            return fileNameOf(request) == QLatin1String("cursed.jpg")
                       ? HttpTestServer::json(500, "Internal Server Error", "{}")
                       : sardine();
        });
        openScreen();
        writeFile(pathOf(QStringLiteral("cursed.jpg")));
        QTRY_COMPARE(m_app.server().requests().size(), 1);
        for (const char* name : {"one.jpg", "two.jpg", "three.jpg"})
            writeFile(pathOf(QString::fromLatin1(name)));
        QTRY_COMPARE(watch().batch().totals().photosAnalysed, 3);
        QTRY_COMPARE_WITH_TIMEOUT(watch().batch().totals().failures, 1, 20000);
        QTest::qWait(500);
        const QStringList names = sentNames();
        // Five failures while the others were answered; its very first failure, before any
        // other photo was answered, may not count (it might have been an outage).
        const qsizetype tries = names.count(QStringLiteral("cursed.jpg"));
        QVERIFY2(tries == 5 || tries == 6, qPrintable(QString::number(tries)));
        for (const char* name : {"one.jpg", "two.jpg", "three.jpg"})
            QCOMPARE(names.count(QString::fromLatin1(name)), 1);
        QCOMPARE(watch().queue().pendingCount(), 0);
        QCOMPARE(spoken().count(RoadSentences::photoFailed(AnalysisOutcome::Kind::ServiceFailed)),
                 1);
        QCOMPARE(
            m_screen->totalsStrip().totalsText().text().endsWith(QStringLiteral("1 not analysed")),
            true);
    }

    // A file deleted and made again under its name while its first upload is under way is a
    // new photo: it is analysed as well.
    void photoMadeAgainWhileSentIsAnalysedAgain() {
        HttpTestServer::Reply held = sardine();
        held.hold = true;
        m_app.server().enqueue(held);
        m_app.server().enqueue(sardine());
        openScreen();
        writeFile(pathOf(QStringLiteral("again.jpg")));
        QTRY_COMPARE(m_app.server().requests().size(), 1);
        QVERIFY(QFile::remove(pathOf(QStringLiteral("again.jpg"))));
        QTest::qWait(300);
        writeFile(pathOf(QStringLiteral("again.jpg")));
        QTest::qWait(300);
        QCOMPARE(m_app.server().requests().size(), 1);
        m_app.server().release();
        QTRY_COMPARE(m_app.server().requests().size(), 2);
        QTRY_COMPARE(watch().batch().totals().photosAnalysed, 2);
        QCOMPARE(sentNames(),
                 (QStringList{QStringLiteral("again.jpg"), QStringLiteral("again.jpg")}));
    }

    // The watched folder goes away and comes back: the screen says so in red, the operator
    // hears it once each way, the batch keeps both events, the photos that waited stay
    // waiting, and photos put into the returned folder (even before the watch is up again)
    // are analysed.
    void lostFolderIsShownAndWatchedAgainWhenBack_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("renamed away and back") << QStringLiteral("rename");
        QTest::newRow("deleted and made again") << QStringLiteral("delete");
        QTest::newRow("its file system unmounted and mounted again") << QStringLiteral("mount");
    }
    void lostFolderIsShownAndWatchedAgainWhenBack() {
        QFETCH(QString, how);
        QTemporaryDir place;
        QVERIFY(place.isValid());
        const QString folder = place.filePath(QStringLiteral("camera"));
        const QString away = place.filePath(QStringLiteral("camera-away"));
        QVERIFY(QDir().mkpath(folder));
        bool mounted = false;
        auto unmount = qScopeGuard([&] {
            if (mounted)
                run(QStringLiteral("umount"), {QStringLiteral("-l"), folder});
        });
        if (how == QLatin1String("mount")) {
            mounted = run(QStringLiteral("mount"),
                          {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                           QStringLiteral("size=4m"), QStringLiteral("tmpfs"), folder});
            if (!mounted)
                QSKIP("mounting a file system is not allowed here");
        }
        m_app.server().enqueue(sardine());
        openScreen(folder);
        writeFile(folder + QStringLiteral("/before.jpg"));
        QTRY_COMPARE(watch().batch().totals().photosAnalysed, 1);

        if (how == QLatin1String("rename")) {
            QVERIFY(QDir().rename(folder, away));
        } else if (how == QLatin1String("delete")) {
            QVERIFY(QDir(folder).removeRecursively());
        } else {
            QVERIFY(run(QStringLiteral("umount"), {folder}));
            mounted = false;
        }
        QTRY_COMPARE(watch().state(), FolderWatch::State::FolderLost);
        QTRY_COMPARE(body().view(), PhotoWatcherBody::View::Outcome);
        QCOMPARE(body().outcomeTitle().text(), QStringLiteral("Watched folder lost"));
        QVERIFY(body().outcomeReason().text().startsWith(QDir::toNativeSeparators(folder)));
        QTRY_COMPARE(spoken().count(RoadSentences::folderLost()), 1);
        // Still lost while the folder is away (an unmounted share leaves an empty folder).
        QTest::qWait(600);
        QCOMPARE(watch().state(), FolderWatch::State::FolderLost);

        if (how == QLatin1String("rename")) {
            writeFile(away + QStringLiteral("/while away.jpg"));
            QVERIFY(QDir().rename(away, folder));
        } else if (how == QLatin1String("delete")) {
            QVERIFY(QDir().mkpath(folder));
            writeFile(folder + QStringLiteral("/while away.jpg"));
        } else {
            mounted = run(QStringLiteral("mount"),
                          {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                           QStringLiteral("size=4m"), QStringLiteral("tmpfs"), folder});
            QVERIFY(mounted);
            writeFile(folder + QStringLiteral("/while away.jpg"));
        }
        QTRY_COMPARE(watch().state(), FolderWatch::State::Watching);
        QTRY_COMPARE(spoken().count(RoadSentences::folderBack()), 1);
        writeFile(folder + QStringLiteral("/sub/after.jpg"));
        QTRY_COMPARE(watch().batch().totals().photosAnalysed, 3);
        QTest::qWait(300);
        QStringList names = sentNames();
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("after.jpg"), QStringLiteral("before.jpg"),
                                     QStringLiteral("while away.jpg")}));
        QCOMPARE(spoken().count(RoadSentences::folderLost()), 1);
    }
};

QTEST_MAIN(TestFolderWatch)
#include "test_folder_watch.moc"
