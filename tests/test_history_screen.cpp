/*
 * Tests the history screen and the batch screen it leads to, against a record written before the
 * window opens, as batches of earlier runs are. Each test gets a fresh temporary data folder with
 * in-memory secrets, scripted folder and save pickers, recording speech, and a record-keeping
 * period long enough that start-up tidying keeps the old batches. Tests that need a window open it
 * and reach the home screen, closing the resume dialog if one appears. From there they go to the
 * history list and into one batch, then check rows, paging, failure messages, outcome details, the
 * picture pane and exports.
 */
#include "app/my_app.h"
#include "controllers/batch_export.h"
#include "controllers/record_keeper.h"
#include "core/service_registry.h"
#include "core/settings.h"
#include "credential_fixtures.h"
#include "gui/banner_presenter.h"
#include "gui/banner_widget.h"
#include "gui/navigator.h"
#include "platform/facilities.h"
#include "record/batch_record.h"
#include "screens/batch_list_model.h"
#include "screens/batch_outcomes_model.h"
#include "screens/batch_screen.h"
#include "screens/batch_texts.h"
#include "screens/history_screen.h"
#include "screens/home_screen.h"
#include "screens/outcome_picture_pane.h"
#include "screens/photo_watcher_title_bar.h"
#include "support/app_window.h"
#include "support/memory_secret_store.h"
#include "support/recording_speech_synthesizer.h"
#include "support/scripted_folder_picker.h"
#include "support/scripted_save_file_picker.h"
#include "utils/constants.h"
#include "widgets/elided_label.h"
#include "widgets/filled_button.h"
#include "widgets/history_button.h"
#include "widgets/icon_glyph_button.h"
#include "widgets/model_tile.h"
#include "widgets/record_row_delegate.h"
#include "widgets/result_picture.h"
#include "widgets/social_footer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Model selections handed to startBatch; a history row's title comes from them, so this batch's
// row reads "Sardine" and the prawn one "Prawn".
const ModelSelection sardine{QStringLiteral("Fish"), QStringLiteral("body"), QStringLiteral("FISH"),
                             QStringLiteral("sardine")};
const ModelSelection mackerel{QStringLiteral("Fish"), QString(), QStringLiteral("FISH"),
                              QStringLiteral("mackerel")};
const ModelSelection prawn{QStringLiteral("Prawn"), QString(), QStringLiteral("prawn"),
                           QStringLiteral("white prawn")};
// A model the home screen does not offer (any more).
const ModelSelection tuna{QStringLiteral("Fish"), QString(), QStringLiteral("FISH"),
                          QStringLiteral("bluefin tuna")};

// Folder of the prawn batch, long enough that the batch screen's folder line must elide its middle
// at the smallest window size (360 by 560).
const QString longFolder =
    QStringLiteral("/srv/photos/quay-four/incoming/camera-two/morning-shift/white-prawns/"
                   "second-landing/crates-from-the-north-boats");
// Fill colour of every stored picture; the picture test reads the centre pixel back against it to
// show the image on screen was decoded from the stored PNG.
const QString pictureColour = QStringLiteral("#1e8c7a");

// Year and month are fixed and the time is local, so the expected texts, which are printed in
// local time, match whatever time zone runs the test.
QDateTime localAt(int day, int hour, int minute) {
    return QDateTime(QDate(2024, 5, day), QTime(hour, minute), Qt::LocalTime);
}

// One solid-coloured image, encoded as PNG into an in-memory buffer; the result of save is not
// checked, so an encoding failure would leave the bytes empty.
QByteArray pngPicture(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(QColor(pictureColour));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

// Builds an outcome of the analysed kind with its counts; with withPicture it carries a 400 by 300
// PNG, whose 4:3 proportion the picture test checks after scaling.
RecordedOutcome analysed(const QString& path, const QDateTime& at, const QString& species,
                         qint64 detected, qint64 good, qint64 bad, bool withPicture) {
    RecordedOutcome outcome;
    outcome.recordedAt = at;
    outcome.relativePath = path;
    outcome.kind = QLatin1String(RecordedKind::analysed);
    outcome.species = species;
    outcome.detected = detected;
    outcome.good = good;
    outcome.bad = bad;
    if (withPicture)
        outcome.picture = pngPicture(400, 300);
    return outcome;
}

// An outcome of the nothing-detected kind: no species, counts or picture are set, and the history
// still counts it as an analysed photo.
RecordedOutcome nothingDetected(const QString& path, const QDateTime& at) {
    RecordedOutcome outcome;
    outcome.recordedAt = at;
    outcome.relativePath = path;
    outcome.kind = QLatin1String(RecordedKind::nothingDetected);
    return outcome;
}

// A failed outcome: `kind` is the stored failure kind and `reason` the text shown after "Not
// analysed: " in the batch's outcome list and picture pane.
RecordedOutcome notAnalysed(const QString& path, const QDateTime& at, const QString& kind,
                            const QString& reason) {
    RecordedOutcome outcome;
    outcome.recordedAt = at;
    outcome.relativePath = path;
    outcome.kind = kind;
    outcome.reason = reason;
    return outcome;
}

// Four finished or unfinished batches, oldest first; the prawn batch has every kind of outcome.
void fillFourBatches(BatchRecord& record) {
    // Ended with no outcomes; as the oldest it is row 3, with zero totals and no bad share.
    const qint64 tunaBatch =
        record.startBatch(QStringLiteral("/srv/photos/old"), tuna, localAt(28, 7, 30));
    record.endBatch(tunaBatch, localAt(28, 7, 40));

    // Totals for this batch: 5 + 4 = 9 items, 3 + 4 = 7 good, 2 bad, so the share is 2 / (7 + 2) =
    // 22.2% bad; only a1.jpg keeps a picture.
    const qint64 sardineBatch =
        record.startBatch(QStringLiteral("/srv/photos/dock"), sardine, localAt(29, 8, 0));
    record.recordOutcome(sardineBatch, analysed(QStringLiteral("a1.jpg"), localAt(29, 8, 5),
                                                QStringLiteral("sardine"), 5, 3, 2, true));
    record.recordOutcome(sardineBatch, analysed(QStringLiteral("sub/a2.jpg"), localAt(29, 8, 10),
                                                QStringLiteral("sardine"), 4, 4, 0, false));
    record.endBatch(sardineBatch, localAt(29, 8, 45));

    // Only p1.png has counts, 10 items, 9 good and 1 bad (10.0% bad), yet the row says "2 photos
    // analysed" because p2.png, with nothing detected, also counts; p3 and p4 make "2 not
    // analysed".
    const qint64 prawnBatch = record.startBatch(longFolder, prawn, localAt(30, 10, 0));
    record.recordOutcome(prawnBatch, analysed(QStringLiteral("p1.png"), localAt(30, 10, 1),
                                              QStringLiteral("white prawn"), 10, 9, 1, true));
    record.recordOutcome(prawnBatch, nothingDetected(QStringLiteral("p2.png"), localAt(30, 10, 2)));
    record.recordOutcome(prawnBatch,
                         notAnalysed(QStringLiteral("p3.png"), localAt(30, 10, 3),
                                     QStringLiteral("unreachable"),
                                     QStringLiteral("The analysis service could not be reached.")));
    record.recordOutcome(prawnBatch, notAnalysed(QStringLiteral("late/p4.png"), localAt(30, 10, 4),
                                                 QStringLiteral("refused"),
                                                 QStringLiteral("The service refused the photo.")));
    // Ending the batch gives its row a period from start to end; the harbour batch after it is
    // never ended, so its row reads "ended unexpectedly".
    record.endBatch(prawnBatch, localAt(30, 10, 30));

    // Still open: the program stopped, or it is being watched.
    record.startBatch(QStringLiteral("/srv/photos/harbour"), mackerel, localAt(31, 9, 12));
}

} // namespace

class TestHistoryScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Application-wide setup, done once before any test function.
    void initTestCase() { MyApp::configure(); }

    // A new temporary folder per test, so every test starts with no record file unless it writes
    // one.
    void init() {
        m_dataDir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dataDir->isValid());
        installPreferencesIn(m_dataDir->path());
        Facilities::setSecretStore(std::make_unique<MemorySecretStore>());
        Facilities::setFolderPicker(std::make_unique<ScriptedFolderPicker>());
        // The raw pointer is kept before ownership moves to Facilities, so the export test can
        // script the next answer and read what the dialog was asked.
        auto savePicker = std::make_unique<ScriptedSaveFilePicker>();
        m_savePicker = savePicker.get();
        Facilities::setSaveFilePicker(std::move(savePicker));
        // Speech goes to a recording synthesiser that m_speech points to.
        installRecordingSpeech(m_speech);
        // The batches are from May 2024: the start-up tidying must keep them.
        DeploymentSettings settings;
        // About a hundred years in days, far above the age of the recorded batches.
        settings.recordKeepDays = 36500;
        setDeploymentSettings(settings);
    }

    // The window is closed while the data folder still exists; the deployment settings go back to
    // their defaults so the long keep period does not carry into other test binaries' assumptions
    // or later tests.
    void cleanup() {
        closeAppWindow(m_window);
        setDeploymentSettings(DeploymentSettings());
        m_dataDir.reset();
    }

    // The texts of a batch's totals, one case per kind of count.
    void totalsTexts_data() {
        // Columns: the five counts put into BatchTotals, then the three texts expected from
        // BatchTexts.
        QTest::addColumn<qint64>("photos");
        QTest::addColumn<qint64>("failures");
        QTest::addColumn<qint64>("items");
        QTest::addColumn<qint64>("good");
        QTest::addColumn<qint64>("bad");
        QTest::addColumn<QString>("counts");
        QTest::addColumn<QString>("share");
        QTest::addColumn<QString>("notAnalysed");
        // With no good or bad items the share text is empty, as is the failure text with no
        // failures.
        QTest::newRow("nothing yet")
            << 0LL << 0LL << 0LL << 0LL << 0LL
            << QStringLiteral("0 photos analysed · 0 items · 0 good · 0 bad") << QString()
            << QString();
        // 1 bad of 1 judged gives 100.0%; counts of one use the singular ("1 photo", "1 item").
        QTest::newRow("one of each")
            << 1LL << 1LL << 1LL << 0LL << 1LL
            << QStringLiteral("1 photo analysed · 1 item · 0 good · 1 bad")
            << QStringLiteral("100.0% bad") << QStringLiteral("1 not analysed");
        // 1 bad of 2 + 1 judged: 1/3 is printed with one decimal as 33.3%.
        QTest::newRow("a third bad")
            << 3LL << 0LL << 3LL << 2LL << 1LL
            << QStringLiteral("3 photos analysed · 3 items · 2 good · 1 bad")
            << QStringLiteral("33.3% bad") << QString();
        // The share is taken over good plus bad, not over items: 2 / (1 + 2) = 66.7%, although
        // there are 4 items.
        QTest::newRow("two thirds bad")
            << 3LL << 2LL << 4LL << 1LL << 2LL
            << QStringLiteral("3 photos analysed · 4 items · 1 good · 2 bad")
            << QStringLiteral("66.7% bad") << QStringLiteral("2 not analysed");
        // Zero bad out of 9 judged still shows a share, 0.0%, unlike the case with nothing judged.
        QTest::newRow("none bad") << 2LL << 0LL << 9LL << 9LL << 0LL
                                  << QStringLiteral("2 photos analysed · 9 items · 9 good · 0 bad")
                                  << QStringLiteral("0.0% bad") << QString();
        // Items the service did not judge count as items, not in the share.
        QTest::newRow("items not judged")
            << 4LL << 0LL << 12LL << 0LL << 0LL
            << QStringLiteral("4 photos analysed · 12 items · 0 good · 0 bad") << QString()
            << QString();
        // 10,000 / (240,000 + 10,000) = 4.0%; every count is printed with thousands separators.
        QTest::newRow("large counts")
            << 100000LL << 1234LL << 250000LL << 240000LL << 10000LL
            << QStringLiteral("100,000 photos analysed · 250,000 "
                              "items · 240,000 good · 10,000 bad")
            << QStringLiteral("4.0% bad") << QStringLiteral("1,234 not analysed");
    }
    // Calls the BatchTexts functions directly on a filled BatchTotals; no window is opened.
    void totalsTexts() {
        QFETCH(qint64, photos);
        QFETCH(qint64, failures);
        QFETCH(qint64, items);
        QFETCH(qint64, good);
        QFETCH(qint64, bad);
        QFETCH(QString, counts);
        QFETCH(QString, share);
        QFETCH(QString, notAnalysed);
        BatchTotals totals;
        totals.photosAnalysed = photos;
        totals.failures = failures;
        totals.items = items;
        totals.good = good;
        totals.bad = bad;
        QCOMPARE(BatchTexts::counts(totals), counts);
        QCOMPARE(BatchTexts::badShare(totals), share);
        QCOMPARE(BatchTexts::failures(totals), notAnalysed);
    }

    // The home screen's history button opens the history by a click or by Alt+H, and sits
    // between the tiles and the footer at the smallest and the default window size.
    void homeLeadsToTheHistory_data() {
        // Window size to lay the home screen out at, and whether to open the history with Alt+H
        // instead of a click.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("byKeyboard");
        QTest::newRow("default size, click") << QSize(480, 820) << false;
        QTest::newRow("smallest size, Alt+H") << QSize(360, 560) << true;
    }
    void homeLeadsToTheHistory() {
        // Checks position against the prawn tile above and the footer's first button below,
        // measured in home-screen coordinates by box().
        QFETCH(QSize, size);
        QFETCH(bool, byKeyboard);
        HomeScreen* home = openHome();
        m_window->resize(size);
        // Waits until the layout has applied the new size before measuring positions.
        QTRY_COMPARE(home->size(), size);
        auto* history = home->findChild<HistoryButton*>(QStringLiteral("historyButton"));
        QVERIFY(history);
        QCOMPARE(home->historyButton(), history);
        QCOMPARE(history->accessibleName(), QStringLiteral("History"));
        const QRect button = box(home, history);
        const QRect prawnTile = box(home, home->prawnTile());
        QVERIFY(button.top() > prawnTile.bottom());
        // Centred under the prawn tile, allowing one pixel for rounding of odd widths.
        QVERIFY(qAbs(button.center().x() - prawnTile.center().x()) <= 1);
        QVERIFY(button.bottom() < box(home, home->footer()->buttons().first()).top());
        QCOMPARE(button.height(), HistoryButton::buttonHeight);

        if (byKeyboard) {
            // The key click only reaches the shortcut once the window is active.
            m_window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
            QTest::keyClick(m_window.get(), Qt::Key_H, Qt::AltModifier);
        } else {
            QTest::mouseClick(history, Qt::LeftButton);
        }
        // The route name shows the navigator has moved to the history before the screen itself is
        // looked up.
        QTRY_COMPARE(nav().currentRouteName(), QStringLiteral("/HistoryScreen"));
        auto* screen = historyScreen();
        QVERIFY(screen);
        QCOMPARE(screen->titleBar().title().text(), QStringLiteral("HISTORY"));
    }

    // Each batch's row, newest first: the model's name (the tile's, or the kept fish name for
    // a model the home screen does not offer), its bad share, the folder with the system's
    // separators, when it ran in local time, its totals and the photos not analysed.
    void rowsShowEachBatch_data() {
        // Row index in the history list with the expected title, bad share, folder, detail lines
        // and failure text of that row.
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("share");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("details");
        QTest::addColumn<QString>("notAnalysed");
        // Written by an earlier run that never ended it: that run ended unexpectedly.
        QTest::newRow("newest, left open by an earlier run")
            << 0 << QStringLiteral("Mackerel") << QString()
            << QDir::toNativeSeparators(QStringLiteral("/srv/photos/harbour"))
            << QStringList{QStringLiteral("2024-05-31 09:12 – ended unexpectedly"),
                           QStringLiteral("0 photos analysed · 0 items · 0 good · 0 bad")}
            << QString();
        QTest::newRow("prawns with failures")
            << 1 << QStringLiteral("Prawn") << QStringLiteral("10.0% bad")
            << QDir::toNativeSeparators(longFolder)
            << QStringList{QStringLiteral("2024-05-30 10:00 – 2024-05-30 10:30"),
                           QStringLiteral("2 photos analysed · 10 items · 9 good · 1 bad")}
            << QStringLiteral("2 not analysed");
        QTest::newRow("sardines")
            << 2 << QStringLiteral("Sardine") << QStringLiteral("22.2% bad")
            << QDir::toNativeSeparators(QStringLiteral("/srv/photos/dock"))
            << QStringList{QStringLiteral("2024-05-29 08:00 – 2024-05-29 08:45"),
                           QStringLiteral("2 photos analysed · 9 items · 7 good · 2 bad")}
            << QString();
        QTest::newRow("oldest, a model no longer offered")
            << 3 << QStringLiteral("Bluefin tuna") << QString()
            << QDir::toNativeSeparators(QStringLiteral("/srv/photos/old"))
            << QStringList{QStringLiteral("2024-05-28 07:30 – 2024-05-28 07:40"),
                           QStringLiteral("0 photos analysed · 0 items · 0 good · 0 bad")}
            << QString();
    }
    // Every data row fills the same four batches and opens the history at the default size.
    void rowsShowEachBatch() {
        QFETCH(int, row);
        QFETCH(QString, model);
        QFETCH(QString, share);
        QFETCH(QString, folder);
        QFETCH(QStringList, details);
        QFETCH(QString, notAnalysed);
        fillRecord(fillFourBatches);
        HistoryScreen* screen = openHistory();
        QVERIFY(screen);
        // With batches to show, the list is visible and the message is hidden.
        QVERIFY(screen->list().isVisible());
        QVERIFY(!screen->message().isVisible());
        const QAbstractItemModel* rows = screen->list().model();
        QCOMPARE(rows->rowCount(), 4);
        const QModelIndex index = rows->index(row, 0);
        QCOMPARE(index.data(Qt::DisplayRole).toString(), model);
        // The trailing text is the bad share; it is empty for batches with nothing judged.
        QCOMPARE(index.data(RecordRowDelegate::TrailingRole).toString(), share);
        QCOMPARE(index.data(RecordRowDelegate::PathRole).toString(), folder);
        QCOMPARE(index.data(RecordRowDelegate::DetailsRole).toStringList(), details);
        QCOMPARE(index.data(RecordRowDelegate::AlertRole).toString(), notAnalysed);
        // Every row is drawn inside the list, one below the other.
        const QRect drawn = screen->list().visualRect(index);
        QVERIFY(drawn.height() > 0);
        if (row > 0)
            QCOMPARE(drawn.top(), screen->list().visualRect(rows->index(row - 1, 0)).bottom() + 1);
    }

    // A long record is read a page at a time as the list scrolls down, newest first
    // throughout.
    void pagesLoadAsTheListScrolls() {
        // Two full pages plus 20 rows, so reaching the end takes two further fetches and the last
        // page is partial.
        const int total = 2 * BatchListModel::pageSize + 20;
        fillRecord([total](BatchRecord& record) {
            const QDateTime first = localAt(1, 6, 0);
            for (int n = 0; n < total; ++n) {
                // Each batch starts ten minutes after the one before, so batch n is newer than n -
                // 1 and row r should show folder total - 1 - r.
                const qint64 id = record.startBatch(QStringLiteral("/srv/photos/%1").arg(n),
                                                    sardine, first.addSecs(600LL * n));
                record.endBatch(id, first.addSecs(600LL * n + 300));
            }
        });
        HistoryScreen* screen = openHistory();
        QVERIFY(screen);
        BatchListModel* batches = screen->batches();
        QVERIFY(batches);
        // Opening reads only the first page.
        QCOMPARE(batches->rowCount(), BatchListModel::pageSize);
        QVERIFY(batches->canFetchMore(QModelIndex()));
        // Scrolling to the bottom makes the list ask the model for more; each scroll adds one
        // page.
        screen->list().scrollToBottom();
        QTRY_COMPARE(batches->rowCount(), 2 * BatchListModel::pageSize);
        screen->list().scrollToBottom();
        QTRY_COMPARE(batches->rowCount(), total);
        // Once the record has no more rows, the model reports nothing left to fetch.
        QVERIFY(!batches->canFetchMore(QModelIndex()));
        for (int row = 0; row < total; ++row) {
            const QString expected =
                QDir::toNativeSeparators(QStringLiteral("/srv/photos/%1").arg(total - 1 - row));
            QCOMPARE(batches->index(row).data(RecordRowDelegate::PathRole).toString(), expected);
        }
    }

    // A record that fails while the list reads on says why in place of the list.
    void aLaterPageThatCannotBeReadSaysWhy() {
        // One page plus five batches, so a second page must still be read when the table
        // disappears.
        fillRecord([](BatchRecord& record) {
            for (int n = 0; n < BatchListModel::pageSize + 5; ++n)
                record.startBatch(QStringLiteral("/srv/photos/%1").arg(n), sardine,
                                  localAt(1, 6, 0).addSecs(60LL * n));
        });
        HistoryScreen* screen = openHistory();
        QVERIFY(screen);
        // Only the first page has been read at this point; the second read is the one that fails.
        QCOMPARE(screen->batches()->rowCount(), BatchListModel::pageSize);
        {
            // Another program takes the batches away under the open record.
            auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            db.setDatabaseName(QDir(m_dataDir->path()).filePath(QStringLiteral("record.sqlite")));
            QVERIFY(db.open());
            QSqlQuery drop(db);
            QVERIFY2(drop.exec(QStringLiteral("PRAGMA foreign_keys = OFF")) &&
                         drop.exec(QStringLiteral("DROP TABLE batches")),
                     qPrintable(drop.lastError().text()));
            db.close();
        }
        // Removed only after the block has ended, when no QSqlDatabase object for this connection
        // remains.
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        // Asking for the next page reads from the dropped table, so the fetch fails.
        screen->list().scrollToBottom();
        QTRY_VERIFY(screen->message().isVisible());
        QVERIFY(!screen->list().isVisible());
        QVERIFY(!screen->batches()->canFetchMore(QModelIndex()));
        // The model keeps the database error text, which names the missing table; the screen shows
        // it under a fixed heading.
        const QString failure = screen->batches()->failure();
        QVERIFY2(failure.contains(QStringLiteral("batches")), qPrintable(failure));
        QCOMPARE(screen->message().text(),
                 QStringLiteral("Past batches cannot be shown.\n\n") + failure);
        QCOMPARE(screen->message().palette().color(QPalette::WindowText), Constants::failureRed);
    }

    // The record file is created and opened but holds no batches, so the screen shows the starting
    // hint in the normal text colour, not in red.
    void emptyRecordSaysHowToStart() {
        // An empty fill still opens the record, creating its file before the window starts.
        fillRecord([](BatchRecord&) {});
        HistoryScreen* screen = openHistory();
        QVERIFY(screen);
        QVERIFY(!screen->list().isVisible());
        QVERIFY(screen->message().isVisible());
        QCOMPARE(screen->message().text(),
                 QStringLiteral("No batches yet. Choose a model and a folder to start one."));
        QCOMPARE(screen->message().palette().color(QPalette::WindowText),
                 QApplication::palette().color(QPalette::WindowText));
    }

    // A record that cannot be opened leaves the history to say why, in red.
    void recordNotKeptSaysWhy_data() {
        QTest::addColumn<QByteArray>("content"); // empty: a database of a newer schema
        QTest::addColumn<QString>("reason");
        QTest::newRow("not a database")
            << QByteArray("these bytes are no SQLite database, just text in its place\n")
                   .repeated(64)
            << QStringLiteral("not a database");
        QTest::newRow("a newer program's record")
            << QByteArray() << QStringLiteral("written by a newer version");
    }
    void recordNotKeptSaysWhy() {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        const QString file = QDir(m_dataDir->path()).filePath(QStringLiteral("record.sqlite"));
        // Empty content means an otherwise empty database whose user_version is set far above any
        // the program writes, standing for a record from a newer program.
        if (content.isEmpty()) {
            {
                auto db =
                    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("newer"));
                db.setDatabaseName(file);
                QVERIFY(db.open());
                // The result of this exec is not checked; the test relies on the failure text
                // naming a newer version.
                QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version = 999"));
                db.close();
            }
            // Removed after the inner block so that no QSqlDatabase object for this connection is
            // left.
            QSqlDatabase::removeDatabase(QStringLiteral("newer"));
        } else {
            writeFileContent(file, content);
        }
        HistoryScreen* screen = openHistory();
        QVERIFY(screen);
        // The record keeper that the window registered; it reports the record as not kept and
        // keeps the reason.
        RecordKeeper& keeper = ServiceRegistry::find<RecordKeeper>();
        QVERIFY(!keeper.isKept());
        QVERIFY(!keeper.failure().isEmpty());
        QVERIFY2(keeper.failure().contains(reason), qPrintable(keeper.failure()));
        // With no record there is no batch model at all, only the message.
        QVERIFY(!screen->batches());
        QVERIFY(!screen->list().isVisible());
        QVERIFY(screen->message().isVisible());
        QCOMPARE(screen->message().text(),
                 QStringLiteral("Past batches cannot be shown.\n\n") + keeper.failure());
        QCOMPARE(screen->message().palette().color(QPalette::WindowText), Constants::failureRed);
        // Back to the home screen as from any other screen.
        QTest::mouseClick(&screen->titleBar().backButton(), Qt::LeftButton);
        QTRY_COMPARE(nav().currentRouteName(), QStringLiteral("/"));
    }

    // A click on a row, or Return on the current one, opens that batch: its heading and its
    // outcomes; the back arrow returns to the list.
    void openingABatch_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("click") << QStringLiteral("click");
        QTest::newRow("Return") << QStringLiteral("Return");
        QTest::newRow("Enter") << QStringLiteral("Enter");
    }
    // The smallest window is used so that the long prawn folder must be elided on the batch
    // screen.
    void openingABatch() {
        QFETCH(QString, how);
        fillRecord(fillFourBatches);
        HistoryScreen* history = openHistory(QSize(360, 560));
        QVERIFY(history);
        QListView& list = history->list();
        // Row 1 is the prawn batch, second newest after the open harbour batch.
        const QModelIndex prawns = list.model()->index(1, 0);
        if (how == QLatin1String("click")) {
            QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                              list.visualRect(prawns).center());
        } else {
            // The list has the keyboard from the start, on the newest batch.
            QCOMPARE(QApplication::focusWidget(), &list);
            QCOMPARE(list.currentIndex().row(), 0);
            // One step down from the newest row reaches the prawn batch.
            QTest::keyClick(&list, Qt::Key_Down);
            QCOMPARE(list.currentIndex(), prawns);
            QTest::keyClick(&list, how == QLatin1String("Return") ? Qt::Key_Return : Qt::Key_Enter);
        }
        QTRY_COMPARE(nav().currentRouteName(), QStringLiteral("/BatchScreen"));
        QTRY_VERIFY(!nav().isAnimating());
        auto* batch = qobject_cast<BatchScreen*>(nav().topRoute()->widget());
        QVERIFY(batch);
        // The batch screen opened is the one whose id the list row holds.
        QCOMPARE(batch->batchId(), prawns.data(BatchListModel::BatchIdRole).toLongLong());
        QCOMPARE(batch->titleBar().title().text(), QStringLiteral("PRAWN BATCH"));
        QCOMPARE(batch->folderLine().text(), QDir::toNativeSeparators(longFolder));
        // Too long for the smallest window: both ends stay, the middle gives way.
        const QString shown = batch->folderLine().shownText();
        QVERIFY2(shown.contains(QStringLiteral("…")), qPrintable(shown));
        QVERIFY(shown.startsWith(QDir::toNativeSeparators(QStringLiteral("/srv/"))));
        QVERIFY(shown.endsWith(QStringLiteral("boats")));
        QCOMPARE(batch->periodLine().text(), QStringLiteral("2024-05-30 10:00 – 2024-05-30 10:30"));
        // It wraps only between its parts.
        QCOMPARE(batch->countsLine().text().replace(QChar(QChar::Nbsp), QLatin1Char(' ')),
                 QStringLiteral("2 photos analysed · 10 items · 9 good · 1 bad · 10.0% bad"));
        QVERIFY(batch->failuresLine().isVisible());
        QCOMPARE(batch->failuresLine().text(), QStringLiteral("2 not analysed"));
        QVERIFY(batch->exportCsvButton().isVisible());
        QVERIFY(batch->exportPdfButton().isVisible());
        QCOMPARE(batch->exportCsvButton().objectName(), QStringLiteral("exportCsvButton"));
        QCOMPARE(batch->exportPdfButton().objectName(), QStringLiteral("exportPdfButton"));
        // The four outcomes recorded for the prawn batch.
        QCOMPARE(batch->outcomeList().model()->rowCount(), 4);
        QVERIFY(batch->outcomeList().isVisible());

        // Back returns to the same history screen object, not a new one.
        QTest::mouseClick(&batch->titleBar().backButton(), Qt::LeftButton);
        QTRY_COMPARE(nav().currentRouteName(), QStringLiteral("/HistoryScreen"));
        QTRY_VERIFY(!nav().isAnimating());
        QCOMPARE(nav().topRoute()->widget(), history);
    }

    // The batch's outcomes, newest first: the photo's path with the time of its outcome, and
    // its counts, "Nothing detected", or why it was not analysed (drawn in red).
    void batchListsItsOutcomes_data() {
        // Row in the prawn batch's outcome list, with its photo path, time of outcome, detail
        // lines and failure text.
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("photo");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QStringList>("details");
        QTest::addColumn<QString>("failure");
        // The refused photo was recorded last, at 10:04, so newest first puts it on row 0; its
        // path uses the system's separators.
        QTest::newRow("refused") << 0 << QDir::toNativeSeparators(QStringLiteral("late/p4.png"))
                                 << QStringLiteral("10:04:00") << QStringList()
                                 << QStringLiteral("Not analysed: The service refused the photo.");
        QTest::newRow("unreachable")
            << 1 << QStringLiteral("p3.png") << QStringLiteral("10:03:00") << QStringList()
            << QStringLiteral("Not analysed: The analysis service could not be reached.");
        QTest::newRow("nothing detected")
            << 2 << QStringLiteral("p2.png") << QStringLiteral("10:02:00")
            << QStringList{QStringLiteral("Nothing detected")} << QString();
        QTest::newRow("analysed") << 3 << QStringLiteral("p1.png") << QStringLiteral("10:01:00")
                                  << QStringList{QStringLiteral(
                                         "white prawn · 10 detected · 9 good · 1 bad")}
                                  << QString();
    }
    void batchListsItsOutcomes() {
        QFETCH(int, row);
        QFETCH(QString, photo);
        QFETCH(QString, time);
        QFETCH(QStringList, details);
        QFETCH(QString, failure);
        fillRecord(fillFourBatches);
        BatchScreen* batch = openBatch(1);
        QVERIFY(batch);
        const QModelIndex index = batch->outcomeList().model()->index(row, 0);
        QCOMPARE(index.data(Qt::DisplayRole).toString(), photo);
        QCOMPARE(index.data(RecordRowDelegate::TrailingRole).toString(), time);
        QCOMPARE(index.data(RecordRowDelegate::DetailsRole).toStringList(), details);
        QCOMPARE(index.data(RecordRowDelegate::AlertRole).toString(), failure);
    }

    // Choosing an outcome shows its picture, read from the record's file at the size it is
    // drawn, with its counts; an outcome without a kept picture says so.
    void choosingAnOutcomeShowsItsPicture_data() {
        // Which batch row and outcome row to choose, whether to delete the stored picture file
        // first, and what the picture pane should then show.
        QTest::addColumn<int>("batchRow");
        QTest::addColumn<int>("outcomeRow");
        QTest::addColumn<bool>("removePicture");
        QTest::addColumn<bool>("picture");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("red");
        QTest::addColumn<QString>("photo");
        QTest::newRow("analysed with its picture")
            << 1 << 3 << false << true
            << QStringLiteral("white prawn · 10 detected · 9 good · 1 bad") << false
            << QStringLiteral("p1.png at 10:01:00");
        QTest::newRow("nothing detected")
            << 1 << 2 << false << false << QStringLiteral("Nothing detected") << false
            << QStringLiteral("p2.png at 10:02:00");
        QTest::newRow("not analysed")
            << 1 << 0 << false << false
            << QStringLiteral("Not analysed: The service refused the photo.") << true
            << QDir::toNativeSeparators(QStringLiteral("late/p4.png")) +
                   QStringLiteral(" at 10:04:00");
        QTest::newRow("analysed, no picture kept")
            << 2 << 0 << false << false << QStringLiteral("sardine · 4 detected · 4 good · 0 bad")
            << false
            << QDir::toNativeSeparators(QStringLiteral("sub/a2.jpg")) +
                   QStringLiteral(" at 08:10:00");
        // The stored picture of a1.jpg is deleted from the data folder, yet the record still has
        // the outcome, so the pane must say no picture is kept.
        QTest::newRow("picture removed since")
            << 2 << 1 << true << false << QStringLiteral("sardine · 5 detected · 3 good · 2 bad")
            << false << QStringLiteral("a1.jpg at 08:05:00");
    }
    void choosingAnOutcomeShowsItsPicture() {
        QFETCH(int, batchRow);
        QFETCH(int, outcomeRow);
        QFETCH(bool, removePicture);
        QFETCH(bool, picture);
        QFETCH(QString, result);
        QFETCH(bool, red);
        QFETCH(QString, photo);
        fillRecord(fillFourBatches);
        if (removePicture) {
            // Pictures are kept as files in a "pictures" folder beside the record.
            const QDir pictures(QDir(m_dataDir->path()).filePath(QStringLiteral("pictures")));
            const QStringList files = pictures.entryList(QDir::Files);
            // The first outcome recorded is the sardines' a1.jpg.
            QVERIFY(!files.isEmpty());
            QVERIFY(QFile::remove(pictures.filePath(files.first())));
        }
        BatchScreen* batch = openBatch(batchRow);
        QVERIFY(batch);
        QListView& list = batch->outcomeList();
        // The newest is chosen on opening.
        QCOMPARE(list.currentIndex().row(), 0);
        // Another row first, so that the one under test is a change of choice.
        const int other = outcomeRow == 0 ? 1 : 0;
        list.setCurrentIndex(list.model()->index(other, 0));
        const QModelIndex index = list.model()->index(outcomeRow, 0);
        // Scrolls first so the row's rectangle is inside the viewport before it is clicked.
        list.scrollTo(index);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(index).center());
        QCOMPARE(list.currentIndex(), index);

        OutcomePicturePane& pane = batch->picturePane();
        // The pane follows the chosen row by its outcome id.
        QCOMPARE(pane.outcomeId(), index.data(BatchOutcomesModel::OutcomeIdRole).toLongLong());
        QCOMPARE(pane.resultLine().text(), result);
        QCOMPARE(pane.resultLine().palette().color(QPalette::WindowText) == Constants::failureRed,
                 red);
        QCOMPARE(pane.photoLine().text(), photo);
        if (!picture) {
            QVERIFY(!pane.picture());
            QVERIFY(pane.noPictureNotice().isVisible());
            QCOMPARE(pane.noPictureNotice().text(), QStringLiteral("No picture kept"));
            return;
        }
        QVERIFY(!pane.noPictureNotice().isVisible());
        QTRY_VERIFY(pane.picture() && pane.picture()->isVisible());
        ResultPicture* shown = pane.picture();
        QVERIFY(shown->isAvailable());
        const QImage image = shown->image();
        // Read no larger than the room it has, in the picture's proportions (400 by 300).
        const QSize room = shown->size() * shown->devicePixelRatioF();
        // Clamping to 1 keeps the check from failing while a widget still has zero size; the 400
        // limit keeps it from being scaled above its stored size.
        QVERIFY2(image.width() <= std::max(room.width(), 1) &&
                     image.height() <= std::max(room.height(), 1) && image.width() <= 400,
                 qPrintable(QStringLiteral("%1x%2 in %3x%4")
                                .arg(image.width())
                                .arg(image.height())
                                .arg(room.width())
                                .arg(room.height())));
        // Checks 4:3 proportions with room for rounding: a 400 by 300 read gives 1200 - 1200 = 0,
        // a 213 by 160 read gives 852 - 640... allowed only within 4.
        QVERIFY(qAbs(image.width() * 3 - image.height() * 4) <= 4);
        // The centre pixel must have the stored fill colour.
        QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2), QColor(pictureColour));
    }

    // Each export button asks where to save its kind of file, named after the batch, and
    // writes it there; a cancelled dialog writes nothing.
    void exportButtonsSaveTheBatch_data() {
        // Export button to press, whether the save dialog is cancelled, the filter and suffix it
        // should offer, and the bytes the saved file must start with.
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QByteArray>("fileStart");
        // An empty start matches any file; the CSV is instead checked for each photo's path.
        QTest::newRow("CSV") << QStringLiteral("exportCsvButton") << false
                             << QStringLiteral("CSV table (*.csv)") << QStringLiteral("csv")
                             << QByteArray();
        QTest::newRow("PDF") << QStringLiteral("exportPdfButton") << false
                             << QStringLiteral("PDF report (*.pdf)") << QStringLiteral("pdf")
                             << QByteArray("%PDF");
        QTest::newRow("CSV, cancelled")
            << QStringLiteral("exportCsvButton") << true << QStringLiteral("CSV table (*.csv)")
            << QStringLiteral("csv") << QByteArray();
    }
    void exportButtonsSaveTheBatch() {
        QFETCH(QString, button);
        QFETCH(bool, cancel);
        QFETCH(QString, filter);
        QFETCH(QString, suffix);
        QFETCH(QByteArray, fileStart);
        fillRecord(fillFourBatches);
        BatchScreen* batch = openBatch(1);
        QVERIFY(batch);
        QTemporaryDir exports;
        // Where the scripted save picker answers to save, in a temporary folder of its own.
        const QString target = QDir(exports.path()).filePath(QStringLiteral("prawns.") + suffix);
        if (cancel)
            m_savePicker->cancelNext();
        else
            m_savePicker->chooseNext(target);
        auto* pressed = batch->findChild<FilledButton*>(button);
        QVERIFY(pressed);
        QTest::mouseClick(pressed, Qt::LeftButton);
        // The button asks the save picker exactly once.
        QTRY_COMPARE(m_savePicker->askCount(), 1);
        QCOMPARE(m_savePicker->lastFilter(), filter);
        // The suggested name is built from the batch id and the batch's start day, with the suffix
        // of the chosen kind.
        QCOMPARE(m_savePicker->lastSuggestedName(),
                 QStringLiteral("batch-%1-2024-05-30.%2").arg(batch->batchId()).arg(suffix));
        if (cancel) {
            // Lets any queued work run before checking that no file and no banner appeared.
            QCoreApplication::processEvents();
            QVERIFY(!QFile::exists(target));
            QVERIFY(!nav().banners().hasBanners());
            return;
        }
        // A saved export is confirmed by a banner whose message names the file.
        QTRY_VERIFY(nav().banners().currentWidget());
        QCOMPARE(nav().banners().currentWidget()->title(), BatchExport::savedTitle);
        QCOMPARE(nav().banners().currentWidget()->message(),
                 QStringLiteral("prawns.%1 was saved.").arg(suffix));
        QVERIFY(QFile::exists(target));
        const QByteArray written = fileContent(target);
        QVERIFY(written.startsWith(fileStart));
        if (suffix == QLatin1String("csv")) {
            for (const char* photo : {"p1.png", "p2.png", "p3.png", "late/p4.png"})
                QVERIFY2(written.contains(photo), photo);
        }
    }

private:
    // The navigator of the open window; only valid once m_window has been opened.
    Navigator& nav() { return m_window->navigator(); }

    // Writes the record before the window opens it, as batches of earlier runs are.
    void fillRecord(const std::function<void(BatchRecord&)>& fill) {
        // The record lives only for this call, so it is closed again before the window opens the
        // same file.
        BatchRecord record(m_dataDir->path());
        record.open();
        fill(record);
    }

    // Helpers report failure by returning nullptr instead of using QVERIFY, which only works in
    // functions returning void; callers check the result.
    HomeScreen* openHome() {
        // An already open window is reused.
        if (!m_window && !openAppWindow(m_window))
            return nullptr;
        // Opens the home route and waits for its animation to end.
        nav().openNamed(QStringLiteral("/"));
        if (!QTest::qWaitFor([this] { return !nav().isAnimating(); }))
            return nullptr;
        // A batch left open by an earlier run is offered to go on with: not here.
        QTest::qWait(0);
        // When a dialog offers to go on with a batch left open, its cancel button closes it and
        // the helper waits until the top route is no longer a dialog.
        if (auto* resume = m_window->findChild<QWidget*>(QStringLiteral("resumeDialog"))) {
            auto* closeIt = resume->findChild<QAbstractButton*>(QStringLiteral("cancelButton"));
            if (!closeIt)
                return nullptr;
            QTest::mouseClick(closeIt, Qt::LeftButton);
            if (!QTest::qWaitFor([this] { return !nav().topRoute()->isDialog(); }))
                return nullptr;
        }
        return qobject_cast<HomeScreen*>(nav().topRoute()->widget());
    }

    // The top route's widget as a history screen, or nullptr when no route is open or the top one
    // is another screen.
    HistoryScreen* historyScreen() {
        Route* top = nav().topRoute();
        return top ? qobject_cast<HistoryScreen*>(top->widget()) : nullptr;
    }

    // Opens the home screen in a window of `size` (the default when invalid), then the history
    // by its button.
    HistoryScreen* openHistory(const QSize& size = QSize()) {
        // Resizing waits until the home screen has taken the new size, so later positions are
        // measured at that size.
        HomeScreen* home = openHome();
        if (!home || !home->historyButton())
            return nullptr;
        if (size.isValid()) {
            m_window->resize(size);
            if (!QTest::qWaitFor([&] { return home->size() == size; }))
                return nullptr;
        }
        QTest::mouseClick(home->historyButton(), Qt::LeftButton);
        // Waits until the history is on top and the navigator has stopped animating.
        if (!QTest::qWaitFor([this] { return historyScreen() && !nav().isAnimating(); }))
            return nullptr;
        return historyScreen();
    }

    // Opens the batch on row `row` of the history.
    BatchScreen* openBatch(int row) {
        // The batch is opened by clicking its row at the default window size.
        HistoryScreen* history = openHistory();
        if (!history)
            return nullptr;
        QListView& list = history->list();
        const QModelIndex index = list.model()->index(row, 0);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(index).center());
        // Waits for the batch route to be current and settled before taking its widget.
        if (!QTest::qWaitFor([this] {
                return nav().currentRouteName() == QLatin1String("/BatchScreen") &&
                       !nav().isAnimating();
            }))
            return nullptr;
        return qobject_cast<BatchScreen*>(nav().topRoute()->widget());
    }

    // A widget's rectangle in `screen`'s coordinates, so widgets in different containers can be
    // compared.
    static QRect box(QWidget* screen, QWidget* widget) {
        return QRect(widget->mapTo(screen, QPoint(0, 0)), widget->size());
    }

    // Recreated in init and reset in cleanup, after the window is closed.
    std::unique_ptr<QTemporaryDir> m_dataDir;
    std::unique_ptr<AppWindow> m_window;
    // Set through installRecordingSpeech during init.
    RecordingSpeechSynthesizer* m_speech = nullptr;
    // Owned by Facilities; this pointer lets tests script and inspect the save picker.
    ScriptedSaveFilePicker* m_savePicker = nullptr;
};

QTEST_MAIN(TestHistoryScreen)
#include "test_history_screen.moc"
