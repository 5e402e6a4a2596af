/*
 * Integration tests drive one folder watch end to end. Each test opens the watch screen over the
 * window's test folder and queues a canned reply on the loopback HTTP server. It then writes a
 * photo file into the folder and waits until the batch counts that photo as final. The checks
 * cover the totals strip, the results list, the spoken text and what the record keeper stored in
 * its SQLite record. The PhotoWatcherWindow member is opened before each test and closed after it,
 * and the record keeper is reached through the service registry, so each test enqueues a reply
 * before writing the photo it should answer.
 */
#include "app/my_app.h"
#include "controllers/batch_session.h"
#include "controllers/folder_watch.h"
#include "controllers/record_keeper.h"
#include "gui/navigator.h"
#include "record/batch_record.h"
#include "screens/batch_results_model.h"
#include "screens/fish_image_screen.h"
#include "screens/photo_watcher_body.h"
#include "screens/photo_watcher_title_bar.h"
#include "support/photo_watcher_window.h"
#include "widgets/batch_totals_strip.h"
#include "widgets/filled_button.h"
#include "widgets/result_picture.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QScopeGuard>
#include <QToolButton>
#include <QtTest>

namespace {

// One photo's reply from the analysis service.
struct Answer {
    // Any status other than 200 makes replyFor send an empty JSON object with that code. The test
    // rows expect 403 to be recorded as nothing_detected and 415 as refused.
    int status = 200;
    // Brace initialisation such as Answer{403} sets only the status, so species and the counts
    // keep these defaults.
    QByteArray species = "sardine";
    // The counts go into the reply as given. Every row keeps good plus bad equal to detected, for
    // example 5 = 3 + 2.
    int detected = 0;
    int good = 0;
    int bad = 0;
    // A 200 whose body is not the expected JSON.
    bool garbled = false;
};

// Encodes a 40×30 image of one flat colour as base64 PNG. A test can then read pixel (0,0) back
// and tell which reply's picture is on screen, for example red for the first reply and blue for
// the second.
QByteArray pictureBase64(const QColor& colour) {
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png.toBase64();
}

// garbled is checked before status, so {200, "", 0, 0, 0, true} yields an HTML body with status
// 200 rather than JSON.
HttpTestServer::Reply replyFor(const Answer& answer, const QColor& colour = Qt::darkCyan) {
    if (answer.garbled)
        return HttpTestServer::json(200, "OK", "<html>maintenance</html>");
    if (answer.status != 200)
        return HttpTestServer::json(answer.status, "No", "{}");
    // The body is built by plain concatenation, so a species given here must not contain quotes or
    // backslashes. The JSON keys must match the names the service sends.
    return HttpTestServer::json(
        200, "OK",
        "{\"Species\":\"" + answer.species +
            "\",\"Fishes detected\":" + QByteArray::number(answer.detected) +
            ",\"Good fishes\":" + QByteArray::number(answer.good) +
            ",\"Bad fishes\":" + QByteArray::number(answer.bad) + ",\"Image\":\"" +
            pictureBase64(colour) + "\",\"input_image_url\":null,\"result_image_url\":null}");
}

// What the record keeps of one outcome, in a form QCOMPARE can show.
QString recordedLine(const RecordedOutcome& outcome) {
    // A count with a value prints as its number and an empty one prints as "-". A failure with no
    // counts therefore reads "-/-/-".
    auto count = [](const std::optional<qint64>& value) {
        return value ? QString::number(*value) : QStringLiteral("-");
    };
    // Yields lines such as "p0.jpg analysed sardine 4/4/0 picture:yes". An empty species or
    // picture path prints as "-" or "no".
    return QStringLiteral("%1 %2 %3 %4/%5/%6 picture:%7")
        .arg(outcome.relativePath, outcome.kind,
             outcome.species.isEmpty() ? QStringLiteral("-") : outcome.species,
             count(outcome.detected), count(outcome.good), count(outcome.bad),
             outcome.picturePath.isEmpty() ? QStringLiteral("no") : QStringLiteral("yes"));
}

} // namespace

// Registers QList<Answer> with the meta-type system so a data column can carry it and QFETCH can
// read it back.
Q_DECLARE_METATYPE(QList<Answer>)

// The batch of one folder watch on the real road: photos written into a watched folder, sent
// to a loopback service, their outcomes recorded in the real SQLite record and totalled on the
// screen.
class TestBatchOnTheRoad : public QObject {
    Q_OBJECT
    PhotoWatcherWindow m_app;

    RecordKeeper& keeper() const { return ServiceRegistry::find<RecordKeeper>(); }

    // Queues the window's test folder on the folder picker before opening the screen. Returns null
    // when no route opens, when the widget is not a PhotoWatcher, or when its state has no
    // watcher, and the tests QVERIFY on that.
    PhotoWatcher* openWatch() {
        m_app.picker().chooseNext(m_app.folder());
        Route* route = m_app.nav().openScreen<PhotoWatcher>([] { return new PhotoWatcher; });
        auto* screen = route ? qobject_cast<PhotoWatcher*>(route->widget()) : nullptr;
        return screen && screen->state().watcher ? screen : nullptr;
    }

    // Writes one photo and waits for its final outcome in the batch.
    static bool arrive(PhotoWatcher& screen, const QString& path) {
        // The final count is taken before writing, so the wait below ends on exactly one more
        // final outcome. A photo that never becomes final makes this return false after 15 s.
        const qint64 before = batchOf(screen).finalCount();
        // Creates any subfolders in the path, such as "lot 7/crate, \"B\"", before the file is
        // written.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // Bytes of its own: a content analysed before in the batch is not sent again.
        const QByteArray bytes = "photo bytes of " + path.toUtf8();
        // A failed open or a short write counts as a failure before any waiting starts.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
        file.close();
        // qWaitFor keeps the event loop running, so the watcher, the network replies and the batch
        // all make progress while the test waits.
        return QTest::qWaitFor([&] { return batchOf(screen).finalCount() == before + 1; }, 15000);
    }

    // Dereferences the watcher without a check. This relies on openWatch returning only screens
    // that have one.
    static BatchSession& batchOf(PhotoWatcher& screen) { return screen.state().watcher->batch(); }

    // What the record holds of the screen's batch, once every write has been done.
    QList<RecordedOutcome> recordedOutcomes(PhotoWatcher& screen) {
        // Waits for queued writes to land first. On timeout it returns an empty list, so the
        // comparisons fail instead of reading a partial record.
        if (!keeper().waitUntilWritten(std::chrono::seconds(15)))
            return {};
        return keeper().store()->outcomes(batchOf(screen).batchId());
    }

    // Counts every debug message holding the phrase. Tests compare the counts before and after a
    // step to see whether a new failure to keep the record was logged.
    int notKeptLines() const {
        return static_cast<int>(
            m_app.debug().messages().filter(QStringLiteral("The batch record is not kept")).size());
    }

private Q_SLOTS:
    // Configures the application once for the whole run. The window is then opened fresh before
    // each test and must close cleanly after it.
    void initTestCase() { MyApp::configure(); }
    void init() { QVERIFY(m_app.open()); }
    void cleanup() { QVERIFY(m_app.close()); }

    // Each photo's final outcome is recorded with its fields; the strip, the record and the
    // batch agree on the totals; only analysed photos (nothing detected included) count.
    void totalsOfOutcomeMixes_data() {
        // Each row gives the replies in the order the photos are written, p0.jpg first.
        QTest::addColumn<QList<Answer>>("answers");
        // The exact text expected on the totals strip after every photo is final.
        QTest::addColumn<QString>("strip");
        QTest::addColumn<QStringList>("recorded"); // oldest first

        // 4 + 3 = 7 items, all good, so the bad share is 0/7 = 0.0%.
        QTest::newRow("all good")
            << QList<Answer>{{200, "sardine", 4, 4, 0}, {200, "sardine", 3, 3, 0}}
            << QStringLiteral("2 photos analysed · 7 items · 7 good · 0 bad · "
                              "0.0% bad")
            << QStringList{QStringLiteral("p0.jpg analysed sardine 4/4/0 picture:yes"),
                           QStringLiteral("p1.jpg analysed sardine 3/3/0 picture:yes")};
        // With a single photo the strip uses the singular "photo". 2 bad of 2 items gives 100.0%.
        QTest::newRow("all bad") << QList<Answer>{{200, "sardine", 2, 0, 2}}
                                 << QStringLiteral("1 photo analysed · 2 items · 0 good · 2 bad · "
                                                   "100.0% bad")
                                 << QStringList{QStringLiteral(
                                        "p0.jpg analysed sardine 2/0/2 picture:yes")};
        // 5 + 6 + 1 = 12 items, 3 + 6 + 0 = 9 good and 2 + 0 + 1 = 3 bad, so the share is 3/12 =
        // 25.0%.
        QTest::newRow("mixed") << QList<Answer>{{200, "sardine", 5, 3, 2},
                                                {200, "sardine", 6, 6, 0},
                                                {200, "sardine", 1, 0, 1}}
                               << QStringLiteral("3 photos analysed · 12 items · 9 good · 3 bad · "
                                                 "25.0% bad")
                               << QStringList{
                                      QStringLiteral("p0.jpg analysed sardine 5/3/2 picture:yes"),
                                      QStringLiteral("p1.jpg analysed sardine 6/6/0 picture:yes"),
                                      QStringLiteral("p2.jpg analysed sardine 1/0/1 picture:yes")};
        // Nothing detected is an analysed photo with no items: it counts, and leaves no share.
        QTest::newRow("nothing detected")
            << QList<Answer>{{403}}
            << QStringLiteral("1 photo analysed · 0 items · 0 good · "
                              "0 bad")
            << QStringList{QStringLiteral("p0.jpg nothing_detected - -/-/- picture:no")};
        // Final failures are recorded with their reason and counted apart.
        QTest::newRow("failures do not count as analysed")
            << QList<Answer>{{200, "sardine", 4, 3, 1}, {415}, {200, "", 0, 0, 0, true}, {403}}
            << QStringLiteral("2 photos analysed · 4 items · 3 good · 1 bad · 25.0% bad · "
                              "2 not analysed")
            << QStringList{QStringLiteral("p0.jpg analysed sardine 4/3/1 picture:yes"),
                           QStringLiteral("p1.jpg refused - -/-/- picture:no"),
                           QStringLiteral("p2.jpg bad_reply - -/-/- picture:no"),
                           QStringLiteral("p3.jpg nothing_detected - -/-/- picture:no")};
    }
    // Each photo is written only after the previous one is final, so reply i answers p<i>.jpg.
    // This is what the recorded lines rely on.
    void totalsOfOutcomeMixes() {
        QFETCH(QList<Answer>, answers);
        QFETCH(QString, strip);
        QFETCH(QStringList, recorded);
        // The record must already be kept when the test starts, or nothing would be recorded to
        // compare.
        QVERIFY(keeper().isKept());

        QPointer<PhotoWatcher> screen = openWatch();
        QVERIFY(screen);
        // The strip shows from the moment the screen opens, before any photo arrives.
        QVERIFY(screen->totalsStrip().isVisible());
        for (int i = 0; i < answers.size(); ++i) {
            m_app.server().enqueue(replyFor(answers[i]));
            QVERIFY(arrive(*screen, m_app.pathOf(QStringLiteral("p%1.jpg").arg(i))));
        }
        // QTRY retries, because the strip text may update after the batch counts the outcome.
        QTRY_COMPARE(screen->totalsStrip().totalsText().text(), strip);
        QVERIFY(!screen->totalsStrip().recordNotKeptText().isVisible());
        // The button counts every final outcome, failures included. In the failures row it reads
        // "Results (4)" although only 2 photos are analysed.
        QCOMPARE(screen->totalsStrip().resultsButton().text(),
                 QStringLiteral("Results (%1)").arg(answers.size()));

        // These are the stored outcomes of this screen's batch, read once all writes are done.
        QList<RecordedOutcome> outcomes = recordedOutcomes(*screen);
        BatchRecord& record = *keeper().store();
        const qint64 batchId = batchOf(*screen).batchId();
        // The record returns the newest outcome first. Reversing the list puts it oldest first to
        // match the data column.
        std::reverse(outcomes.begin(), outcomes.end());
        QStringList lines;
        for (const RecordedOutcome& outcome : outcomes)
            lines << recordedLine(outcome);
        QCOMPARE(lines, recorded);
        for (const RecordedOutcome& outcome : outcomes) {
            QVERIFY(outcome.recordedAt.isValid());
            // A reason is stored exactly when the kind is neither analysed nor nothing detected,
            // as with refused and bad_reply.
            QCOMPARE(outcome.kind != QLatin1String(RecordedKind::analysed) &&
                         outcome.kind != QLatin1String(RecordedKind::nothingDetected),
                     !outcome.reason.isEmpty());
            // Any stored picture path must point to a file that loads as an image.
            if (!outcome.picturePath.isEmpty())
                QVERIFY(!QImage(outcome.picturePath).isNull());
        }
        // The totals computed from the record must equal the batch's in-memory totals, field by
        // field.
        const BatchTotals kept = record.batchTotals(batchId);
        const BatchTotals& shown = batchOf(*screen).totals();
        QCOMPARE(kept.photosAnalysed, shown.photosAnalysed);
        QCOMPARE(kept.failures, shown.failures);
        QCOMPARE(kept.items, shown.items);
        QCOMPARE(kept.good, shown.good);
        QCOMPARE(kept.bad, shown.bad);

        // The batch summary keeps the watched folder and the controller's fish, model, part and
        // category selection.
        const std::optional<BatchSummary> summary = record.batch(batchId);
        QVERIFY(summary);
        QCOMPARE(summary->folder, m_app.folder());
        QCOMPARE(summary->model.fishName, m_app.controller().fishName);
        QCOMPARE(summary->model.mlModel, m_app.controller().mlModel);
        QCOMPARE(summary->model.part, m_app.controller().part);
        QCOMPARE(summary->model.category, m_app.controller().category);
        // The batch stays open while its screen is shown.
        QVERIFY(!summary->endedAt.isValid());
        // The batch ends when its screen closes.
        QTest::mouseClick(&screen->titleBar().backButton(), Qt::LeftButton);
        // QTRY retries, because the end time may not be written at the moment of the click.
        QTRY_VERIFY(record.batch(batchId)->endedAt.isValid());
    }

    // A photo in a subfolder is recorded by its path relative to the watched folder.
    void photoBelowTheFolderByItsRelativePath() {
        QPointer<PhotoWatcher> screen = openWatch();
        QVERIFY(screen);
        // Spaces, a comma, quotes and two subfolders check that the relative path is stored
        // exactly as written, with no escaping.
        const QString relative = QStringLiteral("lot 7/crate, \"B\"/photo 1.jpg");
        m_app.server().enqueue(replyFor({200, "sardine", 2, 1, 1}));
        QVERIFY(arrive(*screen, m_app.pathOf(relative)));
        const QList<RecordedOutcome> outcomes = recordedOutcomes(*screen);
        QCOMPARE(outcomes.size(), 1);
        QCOMPARE(outcomes.first().relativePath, relative);
    }

    // An earlier result shows again from the list, with its own picture and counts; the next
    // result to arrive shows at once.
    void earlierResultShowsAgainUntilTheNextArrives() {
        QPointer<PhotoWatcher> screen = openWatch();
        QVERIFY(screen);
        PhotoWatcherBody& body = screen->body();
        BatchTotalsStrip& strip = screen->totalsStrip();
        // The results button stays hidden until the first result arrives.
        QVERIFY(!strip.resultsButton().isVisible());
        m_app.server().enqueue(replyFor({200, "sardine", 5, 3, 2}, Qt::red));
        QVERIFY(arrive(*screen, m_app.pathOf(QStringLiteral("first.jpg"))));
        m_app.server().enqueue(replyFor({200, "mackerel", 9, 9, 0}, Qt::blue));
        QVERIFY(arrive(*screen, m_app.pathOf(QStringLiteral("second.jpg"))));
        // The newest result replaces the view on its own, without any action from the user.
        QTRY_COMPARE(body.findChild<QLabel*>(QStringLiteral("speciesLine"))->text(),
                     QStringLiteral("Fish Species : mackerel"));

        QVERIFY(strip.resultsButton().isVisible());
        QTest::mouseClick(&strip.resultsButton(), Qt::LeftButton);
        QListView& list = body.resultsList();
        QTRY_VERIFY(list.isVisible());
        QCOMPARE(list.model()->rowCount(), 2);
        // The list shows the newest first. Row 0 is second.jpg and row 1 is first.jpg with its
        // summary.
        QVERIFY(list.model()->index(0, 0).data().toString().contains(QStringLiteral("second.jpg")));
        QVERIFY(list.model()->index(1, 0).data().toString().contains(
            QStringLiteral("sardine · 5 detected · 3 good · 2 bad")));

        // Chosen from the keyboard: the older row, then Return.
        list.setCurrentIndex(list.model()->index(1, 0));
        // Return chooses the current row and closes the list.
        QTest::keyClick(&list, Qt::Key_Return);
        QTRY_VERIFY(!list.isVisible());
        QCOMPARE(body.findChild<QLabel*>(QStringLiteral("speciesLine"))->text(),
                 QStringLiteral("Fish Species : sardine"));
        QCOMPARE(body.findChild<QLabel*>(QStringLiteral("badLine"))->text(),
                 QStringLiteral("Bad Fish : 2"));
        // The "Earlier result:" prefix marks a result that is not the newest, and the show-newest
        // button appears with it.
        QVERIFY(
            body.photoLine().text().startsWith(QStringLiteral("Earlier result: Photo first.jpg")));
        QVERIFY(strip.showNewestButton().isVisible());
        // Its own picture, read back from the record.
        auto* picture = body.imageBox().findChild<ResultPicture*>();
        QVERIFY(picture);
        // Red is the colour of the first reply's picture, so this proves the picture belongs to
        // first.jpg and not to the latest result.
        QCOMPARE(picture->image().pixelColor(0, 0), QColor(Qt::red));

        // A new arrival takes over the view at once, even while an earlier result is shown, and
        // hides the show-newest button.
        m_app.server().enqueue(replyFor({200, "prawn", 1, 1, 0}, Qt::green));
        QVERIFY(arrive(*screen, m_app.pathOf(QStringLiteral("third.jpg"))));
        QTRY_COMPARE(body.findChild<QLabel*>(QStringLiteral("speciesLine"))->text(),
                     QStringLiteral("Fish Species : prawn"));
        QVERIFY(body.photoLine().text().startsWith(QStringLiteral("Photo third.jpg")));
        QVERIFY(!strip.showNewestButton().isVisible());

        // And back to the newest by the button.
        QTest::mouseClick(&strip.resultsButton(), Qt::LeftButton);
        QTRY_VERIFY(list.isVisible());
        // With three results, row 2 is the oldest, first.jpg. The click lands at the centre of
        // that row.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                          list.visualRect(list.model()->index(2, 0)).center());
        QTRY_VERIFY(
            body.photoLine().text().startsWith(QStringLiteral("Earlier result: Photo first.jpg")));
        // The button returns the view to the newest result, third.jpg.
        QTest::mouseClick(&strip.showNewestButton(), Qt::LeftButton);
        QTRY_VERIFY(body.photoLine().text().startsWith(QStringLiteral("Photo third.jpg")));
    }

    // A record that cannot be opened, or stops taking writes part-way, never stops the road:
    // every result is still shown and spoken and totalled, one debug line says what failed,
    // and the strip says the record is not kept.
    void unkeptRecordDoesNotStopTheRoad_data() {
        // When true, the record fails at open. When false, it opens and stops taking writes
        // part-way.
        QTest::addColumn<bool>("failsAtOpen");
        QTest::newRow("not a database") << true;
        QTest::newRow("pictures cannot be written") << false;
    }
    void unkeptRecordDoesNotStopTheRoad() {
        QFETCH(bool, failsAtOpen);
        // Each row gets its own record folder, so the damaged files never reach other tests.
        QTemporaryDir recordFolder;
        QVERIFY(recordFolder.isValid());
        // 4096 bytes of 'x' are not an SQLite database, so opening the record there fails.
        if (failsAtOpen)
            writeFile(recordFolder.filePath(QStringLiteral("record.sqlite")),
                      QByteArray(4096, 'x'));
        keeper().open(recordFolder.path());
        // A failed open is logged once, and a good open logs nothing.
        QCOMPARE(keeper().isKept(), !failsAtOpen);
        QCOMPARE(notKeptLines(), failsAtOpen ? 1 : 0);

        QPointer<PhotoWatcher> screen = openWatch();
        QVERIFY(screen);
        BatchTotalsStrip& strip = screen->totalsStrip();
        QCOMPARE(strip.recordNotKeptText().isVisible(), failsAtOpen);
        // In this row one photo is first recorded normally. Only after that is the pictures folder
        // replaced by a file.
        if (!failsAtOpen) {
            m_app.server().enqueue(replyFor({200, "sardine", 2, 2, 0}));
            QVERIFY(arrive(*screen, m_app.pathOf(QStringLiteral("kept.jpg"))));
            QVERIFY(keeper().isKept());
            // A file where the pictures go: the next picture cannot be kept.
            const QString pictures = recordFolder.filePath(QStringLiteral("pictures"));
            QVERIFY(QDir(pictures).removeRecursively());
            writeFile(pictures, "in the way");
        }
        // The baseline count lets the check below count only lines added by the two following
        // photos.
        const int linesBefore = notKeptLines();
        for (int i = 0; i < 2; ++i) {
            m_app.server().enqueue(replyFor({200, "sardine", 5, 3, 2}));
            QVERIFY(arrive(*screen, m_app.pathOf(QStringLiteral("photo%1.jpg").arg(i))));
        }
        // The spoken text ends with a trailing space, and the comparison includes it.
        QTRY_VERIFY(m_app.speech().spokenTexts().contains(
            QStringLiteral("Fish Species sardine, Number of Fish Detected 5, Number of Good Fish "
                           "3, Number of Bad Fish 2 ")));
        QCOMPARE(screen->body().findChild<QLabel*>(QStringLiteral("speciesLine"))->text(),
                 QStringLiteral("Fish Species : sardine"));
        // A failure at open logs nothing more. A failure part-way logs exactly one new line, even
        // though two photos fail.
        QTRY_COMPARE(notKeptLines() - linesBefore, failsAtOpen ? 0 : 1);
        QVERIFY(!keeper().isKept());
        QTRY_VERIFY(strip.recordNotKeptText().isVisible());
        // The outcomes wait in memory to be written once the record works again.
        QCOMPARE(strip.recordNotKeptText().text(),
                 QStringLiteral("Not recorded yet: 2 outcomes wait to be written."));
        QVERIFY(!strip.recordNotKeptText().toolTip().isEmpty());
        // Two photos of 5 items make 10. In the second row, kept.jpg's 2 items raise this to 12
        // across 3 photos.
        QVERIFY(strip.totalsText().text().startsWith(
            failsAtOpen ? QStringLiteral("2 photos analysed · 10 items")
                        : QStringLiteral("3 photos analysed · 12 items")));
        // The earlier result held in memory still shows its picture.
        auto* results = qobject_cast<BatchResultsModel*>(screen->body().resultsList().model());
        QVERIFY(results);
        // The list holds 2 rows, or 3 with kept.jpg.
        QCOMPARE(results->rowCount(), failsAtOpen ? 2 : 3);
        // Row 1 is photo0.jpg in both rows and was never written to the record, so its picture
        // must come from memory.
        const std::optional<RecordedOutcome> older = results->outcomeAt(1);
        QVERIFY(older);
        QVERIFY(!BatchSession::picture(*older).isNull());
    }

    // Leaving asks about the photos that wait, not those under way, and records them as not
    // sent; a photo under way gets a moment to finish, and is recorded as not sent when it does
    // not finish in time.
    void leavingRecordsThePhotosNotSent() {
        // The scope guard restores the default options even when a QVERIFY returns early.
        const FolderWatch::Options before = FolderWatch::defaultOptions();
        auto restore = qScopeGuard([&] { FolderWatch::setDefaultOptions(before); });
        FolderWatch::Options options = before;
        // With only one photo in flight, the second photo has to wait instead of being sent.
        options.limits.maxInFlight = 1;
        // A photo under way gets 300 ms to finish once the user leaves.
        options.leavingGrace = std::chrono::milliseconds(300);
        FolderWatch::setDefaultOptions(options);

        QPointer<PhotoWatcher> screen = openWatch();
        QVERIFY(screen);
        HttpTestServer::Reply held = replyFor({200, "sardine", 1, 1, 0});
        // This reply is held and never released here, so under way.jpg stays under way.
        held.hold = true;
        m_app.server().enqueue(held);
        writeFile(m_app.pathOf(QStringLiteral("under way.jpg")));
        // Waiting for the request to reach the server makes under way.jpg the photo in flight
        // before waiting.jpg is written.
        QTRY_COMPARE(m_app.server().requests().size(), 1);
        writeFile(m_app.pathOf(QStringLiteral("waiting.jpg")));
        QTRY_COMPARE(screen->state().waitingCount(), 1);
        // The batch id stays 0 until a batch exists, and the id is needed to query the record
        // afterwards.
        QTRY_VERIFY(batchOf(*screen).batchId() != 0);
        const qint64 batchId = batchOf(*screen).batchId();

        QTest::mouseClick(&screen->titleBar().backButton(), Qt::LeftButton);
        QLabel* question = nullptr;
        // The assignment sits inside QTRY_VERIFY, so question holds the label once the dialog
        // shows.
        QTRY_VERIFY(question = m_app.window().findChild<QLabel*>(QStringLiteral("dialogQuestion")));
        QCOMPARE(question->text(),
                 QStringLiteral("1 photo has not been analysed yet. Leave anyway?"));
        auto* yes = m_app.window().findChild<FilledButton*>(QStringLiteral("confirmButton"));
        QVERIFY(yes);
        QTest::mouseClick(yes, Qt::LeftButton);
        // The QPointer becomes null once the screen is destroyed.
        QTRY_VERIFY(!screen);
        QTRY_VERIFY(keeper().store()->batch(batchId)->endedAt.isValid());
        QVERIFY(keeper().waitUntilWritten(std::chrono::seconds(15)));
        QStringList lines;
        for (const RecordedOutcome& outcome : keeper().store()->outcomes(batchId))
            lines << outcome.relativePath + QLatin1Char(' ') + outcome.kind;
        // The lines are sorted so the comparison does not depend on the order the record returns
        // them in.
        lines.sort();
        // The held reply outlives the 300 ms grace, so the photo under way is also recorded as
        // unsent.
        QCOMPARE(lines, (QStringList{QStringLiteral("under way.jpg unsent"),
                                     QStringLiteral("waiting.jpg unsent")}));
    }

    // With nothing waiting, back leaves at once; the photo under way finishes and is recorded.
    void photoUnderWayFinishesAfterLeaving() {
        QPointer<PhotoWatcher> screen = openWatch();
        QVERIFY(screen);
        HttpTestServer::Reply held = replyFor({200, "sardine", 3, 2, 1});
        held.hold = true;
        m_app.server().enqueue(held);
        writeFile(m_app.pathOf(QStringLiteral("last.jpg")));
        QTRY_COMPARE(m_app.server().requests().size(), 1);
        QTRY_VERIFY(batchOf(*screen).batchId() != 0);
        const qint64 batchId = batchOf(*screen).batchId();
        // With nothing waiting, the back click leaves without asking.
        QCOMPARE(screen->state().waitingCount(), 0);
        QTest::mouseClick(&screen->titleBar().backButton(), Qt::LeftButton);
        // The navigator returns straight to the "/login" and "/" screens, while the reply is still
        // held.
        QCOMPARE(m_app.nav().stackNames(), (QStringList{"/login", "/"}));
        // The held reply is released only after the screen is gone. Its outcome still lands in the
        // batch.
        m_app.server().release();
        QTRY_VERIFY(keeper().store()->batch(batchId)->endedAt.isValid());
        QVERIFY(keeper().waitUntilWritten(std::chrono::seconds(15)));
        const QList<RecordedOutcome> outcomes = keeper().store()->outcomes(batchId);
        QCOMPARE(outcomes.size(), 1);
        QCOMPARE(outcomes.first().kind, QLatin1String(RecordedKind::analysed));
        // The detected count 3 comes from the released reply, which proves its outcome was
        // recorded after leaving.
        QCOMPARE(outcomes.first().detected, std::optional<qint64>(3));
    }

    // Start-up removes the batches past the kept days, and keeps the others.
    void startUpRemovesOldBatches() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        qint64 oldBatch = 0;
        qint64 recentBatch = 0;
        {
            // The inner scope closes this record before the keeper opens the same folder.
            BatchRecord record(folder.path());
            record.open();
            const QDateTime now = QDateTime::currentDateTimeUtc();
            // One batch is started and ended 40 days ago, the other 20 days ago.
            oldBatch = record.startBatch(QStringLiteral("/old"), {}, now.addDays(-40));
            record.endBatch(oldBatch, now.addDays(-40));
            recentBatch = record.startBatch(QStringLiteral("/recent"), {}, now.addDays(-20));
            record.endBatch(recentBatch, now.addDays(-20));
        }
        DeploymentSettings settings = deploymentSettings();
        // A limit of 30 days separates them: 40 days is past it and is removed, while 20 days is
        // kept.
        settings.recordKeepDays = 30;
        setDeploymentSettings(settings);
        // The checks below expect openAtStartUp to find both batches written above in this folder.
        installPreferencesIn(folder.path());
        keeper().openAtStartUp();
        QVERIFY(keeper().isKept());
        QVERIFY(!keeper().store()->batch(oldBatch));
        QVERIFY(keeper().store()->batch(recentBatch));
    }
};

// Generates main(), which builds the application and runs every private slot as a test.
QTEST_MAIN(TestBatchOnTheRoad)
#include "test_batch_on_the_road.moc"
