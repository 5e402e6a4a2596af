// The end of a shift with photos still waiting: the window's close button asks as the back
// arrow does, and the end of the session (SIGTERM) ends the watch as the program's own end
// does: nothing waiting is lost without a trace, every such photo is kept in the record as not
// sent and the batch is ended.
#include "app/my_app.h"
#include "controllers/batch_session.h"
#include "controllers/folder_watch.h"
#include "controllers/record_keeper.h"
#include "core/service_registry.h"
#include "gui/banner_presenter.h"
#include "gui/navigator.h"
#include "platform/termination_signals.h"
#include "record/batch_record.h"
#include "screens/fish_image_screen.h"
#include "screens/photo_watcher_body.h"
#include "screens/photo_watcher_title_bar.h"
#include "support/closed_port.h"
#include "support/photo_watcher_window.h"
#include "utils/constants.h"
#include "widgets/confirm_dialog.h"
#include "widgets/filled_button.h"

#include <QApplication>
#include <QLabel>
#include <QToolButton>
#include <QtTest>

#include <csignal>

class TestClosing : public QObject {
    Q_OBJECT
    PhotoWatcherWindow m_app;
    QPointer<PhotoWatcher> m_screen;

    RecordKeeper& keeper() const { return ServiceRegistry::find<RecordKeeper>(); }

    // A watch whose service is down, with two photos waiting for it.
    qint64 watchWithTwoPhotosWaiting() {
        const quint16 port = closedLoopbackPort();
        DeploymentSettings settings = deploymentSettings();
        settings.analysisUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/post/").arg(port));
        setDeploymentSettings(settings);
        m_app.picker().chooseNext(m_app.folder());
        Route* route = m_app.nav().openScreen<PhotoWatcher>([] { return new PhotoWatcher; });
        m_screen = route ? qobject_cast<PhotoWatcher*>(route->widget()) : nullptr;
        if (!m_screen || !QTest::qWaitFor([this] { return m_screen->state().watcher != nullptr; }))
            return 0;
        writeFile(m_app.pathOf(QStringLiteral("a.jpg")));
        writeFile(m_app.pathOf(QStringLiteral("b.jpg")));
        FolderWatch& watch = *m_screen->state().watcher;
        if (!QTest::qWaitFor([&] {
                return watch.queue().holding() == PhotoQueue::Holding::ServiceTrouble &&
                       watch.waitingCount() == 2 && watch.batch().batchId() != 0;
            }))
            return 0;
        return watch.batch().batchId();
    }

    // What the record keeps of the batch, once everything is written.
    QStringList recorded(qint64 batchId) {
        if (!keeper().waitUntilWritten(std::chrono::seconds(15)))
            return {QStringLiteral("not written")};
        QStringList lines;
        for (const RecordedOutcome& outcome : keeper().store()->outcomes(batchId))
            lines << outcome.relativePath + QLatin1Char(' ') + outcome.kind;
        lines.sort();
        return lines;
    }

    ConfirmDialog* dialog() const { return m_app.nav().findChild<ConfirmDialog*>(); }

private Q_SLOTS:
    void initTestCase() { MyApp::configure(); }
    void init() {
        QVERIFY(m_app.open());
        QTRY_VERIFY(!m_app.nav().isAnimating());
    }
    void cleanup() {
        m_screen = nullptr;
        QVERIFY(m_app.close());
    }

    // The close button asks first (No by default, and No keeps the window and the watch);
    // Yes closes, and the end of the run keeps the photos as not sent and ends the batch.
    void closingTheWindowWithPhotosWaitingAsks() {
        const qint64 batchId = watchWithTwoPhotosWaiting();
        QVERIFY(batchId != 0);
        QVERIFY(!m_app.window().close());
        QTRY_VERIFY(dialog());
        QCOMPARE(dialog()->findChild<QLabel*>(QStringLiteral("dialogQuestion"))->text(),
                 QStringLiteral("2 photos have not been analysed yet. Close anyway? It is kept "
                                "in the record as not sent."));
        // The harmless answer has the keyboard.
        QTRY_COMPARE(QApplication::focusWidget(), dialog()->cancelButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!dialog());
        QVERIFY(m_app.window().isVisible());
        QVERIFY(m_screen && m_screen->state().watcher);
        QCOMPARE(m_screen->state().watcher->waitingCount(), 2);

        QVERIFY(!m_app.window().close());
        QTRY_VERIFY(dialog());
        dialog()->confirmButton()->click();
        QTRY_VERIFY(!m_app.window().isVisible());
        MyApp::finish(m_app.window());
        QCOMPARE(recorded(batchId),
                 (QStringList{QStringLiteral("a.jpg unsent"), QStringLiteral("b.jpg unsent")}));
        QVERIFY(keeper().store()->batch(batchId)->endedAt.isValid());
    }

    // Nothing waiting: the window closes at once.
    void closingWithNothingWaitingDoesNotAsk() {
        QVERIFY(m_app.window().close());
        QVERIFY(!dialog());
    }

    // The session ends (SIGTERM) while photos wait: no question; the run ends through its
    // ordinary path and the photos are kept as not sent.
    void endOfTheSessionKeepsWaitingPhotosAsNotSent() {
        const qint64 batchId = watchWithTwoPhotosWaiting();
        QVERIFY(batchId != 0);
        TerminationSignals termination;
        QVERIFY(termination.isInstalled());
        // As the program's own start wires it.
        connect(&termination, &TerminationSignals::received, this,
                [] { QCoreApplication::exit(0); });
        QTimer::singleShot(0, [] { std::raise(SIGTERM); });
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!dialog());
        MyApp::finish(m_app.window());
        QCOMPARE(recorded(batchId),
                 (QStringList{QStringLiteral("a.jpg unsent"), QStringLiteral("b.jpg unsent")}));
        QVERIFY(keeper().store()->batch(batchId)->endedAt.isValid());
    }

    // The back arrow while a banner shows closes the banner only, and the screen stays, in its
    // idle view: the latest result is cleared as leaving clears it.
    void backWithABannerShowingLeavesTheIdleView() {
        HttpTestServer::Reply reply = HttpTestServer::json(
            200, "OK",
            "{\"Species\":\"sardine\",\"Fishes detected\":4,\"Good fishes\":3,\"Bad fishes\":1,"
            "\"Image\":\"\",\"input_image_url\":null,\"result_image_url\":null}");
        m_app.server().enqueue(reply);
        m_app.picker().chooseNext(m_app.folder());
        Route* route = m_app.nav().openScreen<PhotoWatcher>([] { return new PhotoWatcher; });
        m_screen = qobject_cast<PhotoWatcher*>(route->widget());
        QVERIFY(m_screen);
        QTRY_VERIFY(m_screen->state().watcher);
        writeFile(m_app.pathOf(QStringLiteral("shot.jpg")));
        QTRY_COMPARE(m_screen->body().view(), PhotoWatcherBody::View::Results);
        QTRY_VERIFY(!m_app.controller().loading);
        m_app.nav().showBanner(QStringLiteral("Note"), QStringLiteral("A banner"),
                               Constants::failureRed);
        QTRY_VERIFY(m_app.nav().banners().hasBanners());
        m_screen->titleBar().backButton().click();
        QTRY_VERIFY(!m_app.nav().banners().hasBanners());
        QCOMPARE(m_app.nav().currentRouteName(), Navigator::screenRouteName<PhotoWatcher>());
        QTRY_COMPARE(m_screen->body().view(), PhotoWatcherBody::View::Idle);
    }
};

QTEST_MAIN(TestClosing)
#include "test_closing.moc"
