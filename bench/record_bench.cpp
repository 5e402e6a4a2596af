// Measures the batch record on a large file: listing the newest batches with their totals,
// totalling one batch, recording one outcome (with and without a picture), and opening it.
// Fills FOLDER/record.sqlite with the given numbers of outcomes and batches first, unless it
// already holds batches; the outcomes it records stay in a batch of their own. Prints one line
// per figure: "name median_ms p90_ms".
//
//   record-bench FOLDER [OUTCOMES] [BATCHES] [REPEATS]

#include "record/batch_record.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Sorts its own copy of the times and prints two of them by index, so it needs at least one time:
// with 200 repeats the median is ms[100] and the p90 is ms[180]; with the 5 openings they are
// ms[2] and ms[4].
void report(const char* name, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%s %.3f %.3f\n", name, ms[ms.size() / 2], ms[ms.size() * 9 / 10]);
    std::fflush(stdout);
}

// Each repeat is timed on its own, from nanoseconds to milliseconds, so the step's own work is all
// that is counted.
std::vector<double> timed(int repeats, const std::function<void()>& step) {
    std::vector<double> ms;
    for (int n = 0; n < repeats; ++n) {
        QElapsedTimer timer;
        timer.start();
        step();
        ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    return ms;
}

// The batches and outcomes in one transaction on a connection of its own: filling through the
// record would take a transaction per outcome, which is what is measured, not what is built.
void fill(const QString& path, int outcomes, int batches) {
    // A connection named "fill", apart from the record's own, so the whole fill is one
    // transaction; it is removed again at the end.
    auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
    db.setDatabaseName(path);
    db.open();
    {
        QSqlQuery query(db);
        // Every insert below waits for the COMMIT at the end, so the file is written once.
        query.exec(QStringLiteral("BEGIN"));
        query.prepare(QStringLiteral("INSERT INTO batches(id, started_at, ended_at, folder, "
                                     "category, part, ml_model, fish_name) VALUES "
                                     "(?, ?, ?, ?, 'Fish', 'body', 'FISH', 'sardine')"));
        // Batches lie one hour apart and end near now: with 500 batches, start is 500 hours ago,
        // batch b starts b hours later and ends half an hour after that.
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - qint64(batches) * 3600000;
        for (int b = 1; b <= batches; ++b) {
            query.addBindValue(b);
            query.addBindValue(start + qint64(b) * 3600000);
            query.addBindValue(start + qint64(b) * 3600000 + 1800000);
            query.addBindValue(QStringLiteral("/photos/batch-%1").arg(b));
            query.exec();
        }
        query.prepare(QStringLiteral(
            "INSERT INTO outcomes(batch_id, recorded_at, relative_path, outcome_kind, reason, "
            "species, detected, good, bad) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        auto* random = QRandomGenerator::global();
        for (int n = 0; n < outcomes; ++n) {
            // Outcomes are spread evenly in order: 100000 over 500 batches gives 200 each, so
            // n=199 falls in batch 1 and n=200 in batch 2; max keeps the divisor above zero when
            // there are fewer outcomes than batches.
            const int b = 1 + n / std::max(1, outcomes / batches);
            // One outcome in twenty (n = 0, 20, 40, ...) is unreachable, with a reason and no
            // counts.
            const bool failed = n % 20 == 0;
            const int good = random->bounded(0, 12);
            const int bad = random->bounded(0, 4);
            // Clamps the remainder into the last batch: 1001 outcomes over 500 batches divide by
            // 2, so n=1000 gives b=501, stored as 500.
            query.addBindValue(std::min(b, batches));
            query.addBindValue(start + qint64(b) * 3600000 + n % 1000);
            // Six digits with zeros in front: n=42 gives IMG_000042.jpg.
            query.addBindValue(QStringLiteral("IMG_%1.jpg").arg(n, 6, 10, QLatin1Char('0')));
            query.addBindValue(failed ? QStringLiteral("unreachable") : QStringLiteral("analysed"));
            query.addBindValue(failed ? QStringLiteral("The analysis service cannot be reached.")
                                      : QString(u""_qs));
            query.addBindValue(failed ? QString(u""_qs) : QStringLiteral("sardine"));
            // An empty QVariant binds NULL, so failed rows have no counts; detected is good plus
            // bad.
            query.addBindValue(failed ? QVariant() : QVariant(good + bad));
            query.addBindValue(failed ? QVariant() : QVariant(good));
            query.addBindValue(failed ? QVariant() : QVariant(bad));
            query.exec();
        }
        query.exec(QStringLiteral("COMMIT"));
    }
    db.close();
    // The handle is dropped before removeDatabase, which expects no QSqlDatabase of that name to
    // be left in use.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: record-bench FOLDER [OUTCOMES] [BATCHES] [REPEATS]\n");
        return 2;
    }
    const QString folder = args[1];
    const int outcomes = args.size() > 2 ? args[2].toInt() : 100000;
    const int batches = args.size() > 3 ? args[3].toInt() : 500;
    const int repeats = args.size() > 4 ? args[4].toInt() : 200;
    try {
        {
            // Kept in its own scope so this record is closed before anything is timed; the file is
            // filled only when it holds no batch yet.
            BatchRecord record(folder);
            record.open();
            if (record.batches(1).isEmpty())
                fill(record.databasePath(), outcomes, batches);
        }
        std::vector<double> opening;
        // Opening is timed five times whatever REPEATS is.
        for (int n = 0; n < 5; ++n) {
            QElapsedTimer timer;
            timer.start();
            BatchRecord record(folder);
            record.open();
            opening.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
        report("open", opening);

        BatchRecord record(folder);
        record.open();
        report("list_first_page_20", timed(repeats, [&] { record.batches(20, 0); }));
        auto* random = QRandomGenerator::global();
        // The upper bound is exclusive, so the ids drawn run from 1 to BATCHES, the ids fill gave
        // its batches.
        report("total_one_batch",
               timed(repeats, [&] { record.batchTotals(random->bounded(1, batches + 1)); }));
        report("outcomes_of_one_batch",
               timed(repeats, [&] { record.outcomes(random->bounded(1, batches + 1)); }));

        // A batch of its own, so the outcomes recorded here add nothing to the filled batches that
        // were timed above.
        const qint64 batch = record.startBatch(QStringLiteral("/photos/bench"),
                                               {QStringLiteral("Fish"), QStringLiteral("body"),
                                                QStringLiteral("FISH"), QStringLiteral("sardine")});
        RecordedOutcome outcome;
        outcome.kind = QLatin1String(RecordedKind::analysed);
        outcome.species = QStringLiteral("sardine");
        outcome.detected = 4;
        outcome.good = 3;
        outcome.bad = 1;
        // Shared by both measurements, so every path is new: bench-0 to bench-199, then bench-200
        // onward with the picture.
        int n = 0;
        report("record_one_outcome", timed(repeats, [&] {
                   outcome.relativePath = QStringLiteral("bench-%1.jpg").arg(n++);
                   record.recordOutcome(batch, outcome);
               }));
        // An annotated picture of 200 KB, about what the service sends for a phone photo.
        outcome.picture = QByteArray("\x89PNG\r\n\x1a\n") + QByteArray(200 * 1024, 'p');
        // Same outcome as before, now carrying the picture: the PNG signature and 200 KB of
        // filler.
        report("record_one_outcome_with_200kb_picture", timed(repeats, [&] {
                   outcome.relativePath = QStringLiteral("bench-%1.jpg").arg(n++);
                   record.recordOutcome(batch, outcome);
               }));
    } catch (const AppError& error) {
        // Any failure of the record, from opening to recording, ends the run with status 1.
        std::fprintf(stderr, "record-bench: %s\n", qPrintable(error.description()));
        return 1;
    }
    return 0;
}
