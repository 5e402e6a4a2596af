// After an unexpected end, the home screen offers to go on with the batch the last run left
// open: Resume (the answer that has the keyboard) watches its folder again with its model and
// sends its photos that were never analysed; Close it keeps them as not sent.
#include "app/my_app.h"
#include "controllers/batch_session.h"
#include "controllers/folder_watch.h"
#include "controllers/record_keeper.h"
#include "core/service_registry.h"
#include "gui/navigator.h"
#include "record/batch_record.h"
#include "screens/fish_image_screen.h"
#include "support/photo_watcher_window.h"
#include "widgets/confirm_dialog.h"
#include "widgets/filled_button.h"

#include <QApplication>
#include <QLabel>
#include <QtTest>

// Each test opens the window on a record seeded to look like a run that ended unexpectedly, then
// answers the offer one way; cleanup closes the window so the next test seeds and opens afresh.
class TestResumeOffer : public QObject {
    Q_OBJECT
    PhotoWatcherWindow m_app;
    // Set from startBatch inside the seeding callback and used afterwards to look the batch up in
    // the store; it stays 0 until openAfterAnUnexpectedEnd has run.
    qint64 m_batchId = 0;

    RecordKeeper& keeper() const { return ServiceRegistry::find<RecordKeeper>(); }
    // Null while no ConfirmDialog is a child of the navigator, so QTRY_VERIFY(dialog()) waits for
    // the offer and QTRY_VERIFY(!dialog()) waits for it to go.
    ConfirmDialog* dialog() const { return m_app.nav().findChild<ConfirmDialog*>(); }

    // A prawn batch on the window's folder, left open by a run that ended with two photos
    // never analysed (their files are there) and one analysed.
    bool openAfterAnUnexpectedEnd() {
        // The callback gets the record folder and writes the batch into it, so the app finds an
        // open batch when it opens.
        const bool opened = m_app.open({}, [this](const QString& recordFolder) {
            BatchRecord record(recordFolder);
            record.open();
            m_batchId = record.startBatch(m_app.folder(),
                                          {QStringLiteral("Prawn"), QStringLiteral("body"),
                                           QStringLiteral("prawn"), QStringLiteral("white prawn")});
            // The one photo analysed before the end; with the two pending ones the resumed batch
            // counts 1 + 2 = 3 analysed.
            RecordedOutcome done;
            done.relativePath = QStringLiteral("done.jpg");
            done.kind = QLatin1String(RecordedKind::analysed);
            done.arrival = 1;
            done.finalOrder = 1;
            done.detected = 2;
            done.good = 2;
            done.bad = 0;
            record.recordOutcome(m_batchId, done);
            // The pending photos are only recorded as arrivals, with no kind, and their files are
            // written so a resume has something to send; these two are the count the dialog
            // quotes.
            for (int arrival : {2, 3}) {
                RecordedOutcome pending;
                pending.relativePath = QStringLiteral("waiting %1.jpg").arg(arrival);
                pending.arrival = arrival;
                record.recordArrival(m_batchId, pending);
                writeFile(m_app.pathOf(pending.relativePath));
            }
        });
        // The dialog lookup and focus checks are made only once the navigator has stopped
        // animating.
        return opened && QTest::qWaitFor([this] { return !m_app.nav().isAnimating(); });
    }

private Q_SLOTS:
    void initTestCase() { MyApp::configure(); }
    void cleanup() { QVERIFY(m_app.close()); }

    void resumeSendsThePhotosNeverAnalysed() {
        QVERIFY(openAfterAnUnexpectedEnd());
        // One analysis reply is queued; the test then expects two requests, one per photo never
        // analysed, and none for done.jpg.
        m_app.server().enqueue(HttpTestServer::json(
            200, "OK",
            "{\"Species\":\"white prawn\",\"Fishes detected\":3,\"Good fishes\":2,\"Bad "
            "fishes\":1,\"Image\":\"\",\"input_image_url\":null,\"result_image_url\":null}"));
        QTRY_VERIFY(dialog());
        QCOMPARE(dialog()->findChild<QLabel*>(QStringLiteral("dialogQuestion"))->text(),
                 QStringLiteral("The last batch ended unexpectedly with 2 photos not analysed. "
                                "Resume it? Its folder %1 is watched again, and the photos that "
                                "arrived in it meanwhile are analysed too.")
                     .arg(QDir::toNativeSeparators(m_app.folder())));
        // The Resume button must hold the keyboard focus, so Return on the focused widget confirms
        // the offer.
        QTRY_COMPARE(QApplication::focusWidget(), dialog()->confirmButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

        QTRY_COMPARE(m_app.nav().currentRouteName(), Navigator::screenRouteName<PhotoWatcher>());
        auto* screen = qobject_cast<PhotoWatcher*>(m_app.nav().topRoute()->widget());
        QVERIFY(screen && screen->state().watcher);
        // The controller takes its fish name and category from the batch's stored model.
        QCOMPARE(m_app.controller().fishName, QStringLiteral("white prawn"));
        QCOMPARE(m_app.controller().category, QStringLiteral("Prawn"));
        QTRY_COMPARE(m_app.server().requests().size(), 2);
        BatchSession& batch = screen->state().watcher->batch();
        // 3 is the photo analysed before the end plus the two sent on resume.
        QTRY_COMPARE(batch.totals().photosAnalysed, 3);
        QCOMPARE(batch.batchId(), m_batchId);
        // The store is read only once the keeper's writes are done, bounded at 15 s.
        QVERIFY(keeper().waitUntilWritten(std::chrono::seconds(15)));
        const std::optional<BatchSummary> summary = keeper().store()->batch(m_batchId);
        QVERIFY(summary);
        // Resuming clears the unexpected-end mark and leaves nothing pending.
        QVERIFY(!summary->endedUnexpectedly);
        QCOMPARE(summary->totals.pending, 0);
        QCOMPARE(summary->totals.photosAnalysed, 3);
    }

    void closingItKeepsThemAsNotSent() {
        QVERIFY(openAfterAnUnexpectedEnd());
        QTRY_VERIFY(dialog());
        // The cancel button is the offer's Close it answer.
        dialog()->cancelButton()->click();
        QTRY_VERIFY(!dialog());
        // Closing leaves the app on the home route.
        QCOMPARE(m_app.nav().currentRouteName(), QStringLiteral("/"));
        QVERIFY(keeper().waitUntilWritten(std::chrono::seconds(15)));
        // Path and kind are joined and sorted so the comparison does not depend on the order the
        // store returns outcomes.
        QStringList kinds;
        for (const RecordedOutcome& outcome : keeper().store()->outcomes(m_batchId))
            kinds << outcome.relativePath + QLatin1Char(' ') + outcome.kind;
        kinds.sort();
        QCOMPARE(kinds, (QStringList{QStringLiteral("done.jpg analysed"),
                                     QStringLiteral("waiting 2.jpg unsent"),
                                     QStringLiteral("waiting 3.jpg unsent")}));
        QVERIFY(keeper().store()->batch(m_batchId)->endedUnexpectedly);
        // Closing sends nothing: no request reaches the server.
        QCOMPARE(m_app.server().requests().size(), 0);
    }
};

QTEST_MAIN(TestResumeOffer)
#include "test_resume_offer.moc"
