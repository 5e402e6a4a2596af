/*
 * Exercises BatchRecord against a real SQLite file in a temporary folder. Each test slot opens a
 * record, starts batches and records outcomes with or without pictures. It then checks what comes
 * back, both through the record's own queries and through a second raw connection. The same
 * executable also serves as a child process: when main finds one of two arguments, it runs a
 * recorder that is either killed at random or limited in how far it may grow a file. The parent
 * then checks durability and full-disk behaviour on the folder the child left. The outcome
 * builders give every field a predictable value, so the parent can rebuild what a child reported
 * from its number alone.
 */
#include "record/batch_record.h"
#include "record/record_schema.h"
#include "support/awkward_file_names.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

namespace {

// When main sees this argument, it runs recordUntilKilled instead of the tests. The parent passes
// it with the temporary folder as the second argument.
const char childRecordArgument[] = "--record-until-killed";
// When main sees this argument, it runs recordOnFullDisk on the folder given as the second
// argument.
const char childFullDiskArgument[] = "--record-on-full-disk";

// This is the model every batch here starts with unless a test picks another. The four strings
// fill ModelSelection in order, and the listing test reads category and mlModel back by name.
ModelSelection sardine() {
    return {QStringLiteral("Fish"), QStringLiteral("body"), QStringLiteral("FISH"),
            QStringLiteral("sardine")};
}

// Bytes that the record names .png, of a given size.
QByteArray pngBytes(int size, char fill) {
    // The header is eight bytes, and the fill pads the rest up to size. So pngBytes(5000, 'x') is
    // 8 header bytes plus 4992 'x' bytes. A size under 8 still yields the full header.
    QByteArray bytes("\x89PNG\r\n\x1a\n");
    bytes.append(QByteArray(std::max(0, size - int(bytes.size())), fill));
    return bytes;
}

// Builds an analysed sardine outcome with the three counts set. recordedAt and relativePath keep
// their defaults, so callers set them when a test needs them.
RecordedOutcome analysed(qint64 detected, qint64 good, qint64 bad) {
    RecordedOutcome outcome;
    outcome.kind = QLatin1String(RecordedKind::analysed);
    outcome.species = QStringLiteral("sardine");
    outcome.detected = detected;
    outcome.good = good;
    outcome.bad = bad;
    return outcome;
}

// Builds a failure outcome whose kind is the given text and whose reason names it;
// failure("refused") has the reason "Reason of refused.". The counts stay empty, which the totals
// rows rely on.
RecordedOutcome failure(const char* kind) {
    RecordedOutcome outcome;
    outcome.kind = QLatin1String(kind);
    outcome.reason = QStringLiteral("Reason of %1.").arg(QLatin1String(kind));
    return outcome;
}

// The photo a crash child records as its n-th, so the parent knows each one's fields.
RecordedOutcome childOutcome(int n) {
    // The counts come from n alone: n = 7 gives detected 7, good 3 and bad 4. This lets the parent
    // check a kept row without the child reporting its fields.
    RecordedOutcome outcome = analysed(n, n / 2, n - n / 2);
    outcome.relativePath = QStringLiteral("photo-%1.jpg").arg(n);
    // Every n divisible by 3 has no picture. Other values get a picture of 1000 to 19000 bytes,
    // with the size cycling through n % 7 and the fill letter through n % 26. For example, n = 4
    // gives 13000 bytes of 'e'.
    if (n % 3 != 0)
        outcome.picture = pngBytes(1000 + (n % 7) * 3000, char('a' + n % 26));
    return outcome;
}

// A second connection to the same file, for what the record's interface does not show.
class RawDatabase {
public:
    // The connection name includes this object's address, so two RawDatabase objects alive at once
    // get distinct Qt connection names. The result of open is ignored: a failed open shows up
    // later as value returning an invalid QVariant and column returning an empty list.
    explicit RawDatabase(const QString& path)
        : m_name(QStringLiteral("raw-%1").arg(quintptr(this))) {
        auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.open();
    }
    ~RawDatabase() { QSqlDatabase::removeDatabase(m_name); }
    // Returns the first column of the first row. If the statement fails or yields no rows, it
    // returns an invalid QVariant. The foreign-key check below relies on this, since a sound file
    // yields no rows.
    QVariant value(const QString& sql) {
        QSqlQuery query(QSqlDatabase::database(m_name));
        if (!query.exec(sql) || !query.next())
            return {};
        return query.value(0);
    }
    // Returns the first column of every row as strings. A failed statement gives an empty list,
    // the same as no rows.
    QStringList column(const QString& sql) {
        QSqlQuery query(QSqlDatabase::database(m_name));
        QStringList values;
        if (query.exec(sql)) {
            while (query.next())
                values << query.value(0).toString();
        }
        return values;
    }
    // Runs a statement and discards its result. The newer-file setup uses it to set user_version,
    // which BatchRecord offers no call for.
    void exec(const QString& sql) {
        QSqlQuery query(QSqlDatabase::database(m_name));
        query.exec(sql);
    }
    void close() { QSqlDatabase::database(m_name).close(); }

private:
    QString m_name;
};

// Lists the files in the picture folder, sorted by name. Tests compare this with a sorted list of
// the files the outcomes point to, so a leftover or missing file makes the two differ.
QStringList pictureFiles(const BatchRecord& record) {
    return QDir(record.pictureFolder()).entryList(QDir::Files, QDir::Name);
}

// Child: records outcomes into one batch until it is killed, a line "<id> <n>" after each
// commit.
int recordUntilKilled(const QString& folder) {
    // The loop below never exits; this child ends only when the parent kills it. Each line is
    // printed after recordOutcome returns, so a reported id is one the record has already
    // accepted. Flushing sends the line through the pipe at once; without it, buffered lines would
    // be lost at the kill and the parent would check fewer commits.
    BatchRecord record(folder);
    record.open();
    const qint64 batch = record.startBatch(QStringLiteral("/photos"), sardine());
    // This line also splits into two fields, so the parent skips it by its first word.
    std::printf("batch %lld\n", static_cast<long long>(batch));
    std::fflush(stdout);
    for (int n = 0;; ++n) {
        const qint64 id = record.recordOutcome(batch, childOutcome(n));
        std::printf("%lld %d\n", static_cast<long long>(id), n);
        std::fflush(stdout);
    }
}

// Child: opens the record, then may grow no file beyond a little more than it has, and
// records until that fails; prints what the record then says.
int recordOnFullDisk(const QString& folder) {
    BatchRecord record(folder);
    record.open();
    const qint64 batch = record.startBatch(QStringLiteral("/photos"), sardine());
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. Ignoring the
    // signal turns the oversize write into a failed write call instead of killing the child.
    std::signal(SIGXFSZ, SIG_IGN);
    // Adds the sizes of the database and its write-ahead log. The limit below allows 64 KiB beyond
    // either, so some outcomes commit before a write would have to grow a file past it.
    const qint64 grown = QFileInfo(record.databasePath()).size() +
                         QFileInfo(record.databasePath() + QStringLiteral("-wal")).size();
    const rlimit limit{rlim_t(grown + 64 * 1024), rlim_t(grown + 64 * 1024)};
    setrlimit(RLIMIT_FSIZE, &limit);
    int committed = 0;
    try {
        // committed counts the calls that returned. Each reason is 4000 characters long, so the
        // files grow fast and the limit is reached after a modest number of outcomes.
        for (;; ++committed) {
            RecordedOutcome outcome = failure("refused");
            outcome.reason = QString(4000, QLatin1Char('r'));
            record.recordOutcome(batch, outcome);
        }
    } catch (const AppError& error) {
        // Prints the count, whether the record still reports itself kept, and the error text, each
        // on its own line. The parent picks these out with regular expressions.
        std::printf("committed %d\nkept %d\nthrown %s\n", committed, record.isKept() ? 1 : 0,
                    qPrintable(error.description()));
    }
    // Space is freed: the record takes writes again once opened anew (SQLite keeps a
    // connection that failed to write in an error state).
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    // Lifting the limit stands for space being freed on a real disk.
    setrlimit(RLIMIT_FSIZE, &unlimited);
    try {
        // Reopens the same object before the next write. The parent expects the printed failures
        // total to be committed + 1, so the failed write must have left no row behind.
        record.open();
        RecordedOutcome outcome = failure("refused");
        outcome.reason = QString(4000, QLatin1Char('r'));
        record.recordOutcome(batch, outcome);
        std::printf("after freeing %lld\n",
                    static_cast<long long>(record.batchTotals(batch).failures));
    } catch (const AppError& error) {
        std::printf("after freeing %s\n", qPrintable(error.description()));
    }
    return 0;
}

} // namespace

// These are Qt Test slots. Each one makes its own QTemporaryDir, so no slot sees another's file; a
// slot with a _data twin runs once per row.
class TestBatchRecord : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Round-trips every outcome field: a batch ended after another began, a path with a non-ASCII
    // character, a picture decoded from base64, and a reopen through a second BatchRecord on the
    // same folder.
    void outcomesAreKeptWithTheirFields() {
        QTemporaryDir dir;
        BatchRecord record(dir.path());
        record.open();
        QVERIFY(record.isKept());
        QVERIFY(record.lastFailure().isEmpty());

        // Fixed UTC times let startedAt, endedAt and recordedAt be compared for exact equality
        // after the round trip.
        const QDateTime start = QDateTime(QDate(2024, 5, 2), QTime(8, 0), Qt::UTC);
        const qint64 first = record.startBatch(QStringLiteral("/photos/a"), sardine(), start);
        const ModelSelection prawns{QStringLiteral("Shellfish"), QStringLiteral("whole"),
                                    QStringLiteral("PRAWNS"), QStringLiteral("prawn")};
        const qint64 second =
            record.startBatch(QStringLiteral("/photos/b"), prawns, start.addSecs(3600));
        // The first batch ends after the second has started, so endBatch takes no notice of other
        // batches. The second batch is never ended, and its endedAt reads back invalid below.
        record.endBatch(first, start.addSecs(600));

        RecordedOutcome withPicture = analysed(12, 9, 3);
        withPicture.recordedAt = start.addSecs(60);
        withPicture.relativePath = QStringLiteral("day 1/ÿ photo.jpg");
        // Going through pictureFromBase64 checks that the decoded bytes are the ones written to
        // the file. pictureBytes then reports all 5000 of them.
        withPicture.picture =
            RecordedOutcome::pictureFromBase64(QString::fromLatin1(pngBytes(5000, 'x').toBase64()));
        const qint64 pictured = record.recordOutcome(first, withPicture);
        RecordedOutcome refused = failure("refused");
        refused.recordedAt = start.addSecs(120);
        refused.relativePath = QStringLiteral("b.jpg");
        record.recordOutcome(first, refused);

        // The refused outcome was recorded 120 s after start and the pictured one at 60 s, so the
        // refused one comes first.
        const QList<RecordedOutcome> outcomes = record.outcomes(first);
        QCOMPARE(outcomes.size(), 2);
        // Newest first.
        QCOMPARE(outcomes[0].kind, QStringLiteral("refused"));
        QCOMPARE(outcomes[0].reason, refused.reason);
        // A failure reads back with no counts and no picture path, because failure() left them
        // empty.
        QVERIFY(!outcomes[0].detected && !outcomes[0].good && !outcomes[0].bad);
        QVERIFY(outcomes[0].picturePath.isEmpty());
        const RecordedOutcome& kept = outcomes[1];
        QCOMPARE(kept.id, pictured);
        QCOMPARE(kept.recordedAt, withPicture.recordedAt);
        QCOMPARE(kept.relativePath, withPicture.relativePath);
        QCOMPARE(kept.kind, QStringLiteral("analysed"));
        QCOMPARE(kept.species, QStringLiteral("sardine"));
        QCOMPARE(kept.detected, std::optional<qint64>(12));
        QCOMPARE(kept.good, std::optional<qint64>(9));
        QCOMPARE(kept.bad, std::optional<qint64>(3));
        QVERIFY(kept.picturePath.endsWith(QStringLiteral(".png")));
        QFile picture(kept.picturePath);
        QVERIFY(picture.open(QIODevice::ReadOnly));
        QCOMPARE(picture.readAll(), withPicture.picture);
        QCOMPARE(record.pictureBytes(), qint64(5000));

        // The second batch began an hour after the first, so in this newest-first listing it sits
        // at index 0.
        const QList<BatchSummary> batches = record.batches(10);
        QCOMPARE(batches.size(), 2);
        QCOMPARE(batches[0].id, second);
        QCOMPARE(batches[0].model.mlModel, QStringLiteral("PRAWNS"));
        QCOMPARE(batches[0].model.category, QStringLiteral("Shellfish"));
        QVERIFY(!batches[0].endedAt.isValid());
        QCOMPARE(batches[1].id, first);
        QCOMPARE(batches[1].folder, QStringLiteral("/photos/a"));
        QCOMPARE(batches[1].startedAt, start);
        QCOMPARE(batches[1].endedAt, start.addSecs(600));
        QCOMPARE(batches[1].totals.photosAnalysed, qint64(1));
        QCOMPARE(batches[1].totals.failures, qint64(1));
        // With 1 as the second argument, only the older batch comes back.
        QCOMPARE(record.batches(10, 1).size(), 1);
        QCOMPARE(record.batches(10, 1).first().id, first);
        // An id beyond any batch made gives an empty optional rather than an error.
        QVERIFY(!record.batch(second + 100));

        // What was committed is there for the next run.
        BatchRecord again(dir.path());
        again.open();
        QCOMPARE(again.outcomes(first).size(), 2);
        QCOMPARE(pictureFiles(again).size(), 1);
    }

    // File names that are not valid Unicode reach the record as the program reads them: from
    // bytes that are not UTF-8 (Linux), or with an unpaired surrogate (Windows allows one). They
    // come back as the screens show them, not garbled, with the rest of the name intact.
    void namesThatAreNotUnicodeComeBackAsShown_data() {
        // Each awkwardNames row pairs raw bytes, decoded the way QFile decodes names, with the
        // readable text expected back. The rows after the loop build UTF-16 directly, and the last
        // one checks that a valid surrogate pair passes through unchanged.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("readable");
        for (const AwkwardName& awkward : awkwardNames())
            QTest::newRow(awkward.row) << QFile::decodeName(awkward.bytes) << awkward.readable;
        QTest::newRow("unpaired low surrogate")
            << QStringView(u"caf\xDCE9.jpg").toString() << QStringView(u"caf\uFFFD.jpg").toString();
        QTest::newRow("unpaired high surrogate at the end")
            << QStringView(u"photo\xD83D").toString() << QStringView(u"photo\uFFFD").toString();
        QTest::newRow("a pair kept") << QStringView(u"fish \U0001F41F.jpg").toString()
                                     << QStringView(u"fish \U0001F41F.jpg").toString();
    }
    void namesThatAreNotUnicodeComeBackAsShown() {
        QFETCH(QString, name);
        QFETCH(QString, readable);
        QTemporaryDir dir;
        BatchRecord record(dir.path());
        record.open();
        // The name goes into both the batch folder and the outcome's relative path. Both stored
        // strings are checked against the same readable form, with their prefixes intact.
        const qint64 batch = record.startBatch(QStringLiteral("/photos/") + name, sardine());
        RecordedOutcome outcome = failure("refused");
        outcome.recordedAt = QDateTime::currentDateTimeUtc();
        outcome.relativePath = QStringLiteral("lot/") + name;
        record.recordOutcome(batch, outcome);
        QCOMPARE(record.outcomes(batch).first().relativePath, QStringLiteral("lot/") + readable);
        QCOMPARE(record.batch(batch)->folder, QStringLiteral("/photos/") + readable);
    }

    void totalsCountAnalysedPhotosOnly_data() {
        // Each row lists the outcomes for one batch and the totals expected. Analysed and
        // nothing-detected outcomes count as photos, the listed failure kinds count as failures,
        // and items sums detected. For badShare, "mixed" has 4 bad among 16 items, giving 0.25.
        QTest::addColumn<QList<RecordedOutcome>>("mix");
        QTest::addColumn<qint64>("photosAnalysed");
        QTest::addColumn<qint64>("failures");
        QTest::addColumn<qint64>("items");
        QTest::addColumn<qint64>("good");
        QTest::addColumn<qint64>("bad");
        QTest::addColumn<double>("badShare");
        using L = QList<RecordedOutcome>;
        QTest::newRow("none") << L{} << qint64(0) << qint64(0) << qint64(0) << qint64(0)
                              << qint64(0) << 0.0;
        QTest::newRow("all good") << L{analysed(5, 5, 0), analysed(3, 3, 0)} << qint64(2)
                                  << qint64(0) << qint64(8) << qint64(8) << qint64(0) << 0.0;
        QTest::newRow("all bad") << L{analysed(4, 0, 4)} << qint64(1) << qint64(0) << qint64(4)
                                 << qint64(0) << qint64(4) << 1.0;
        QTest::newRow("mixed") << L{analysed(10, 7, 3), analysed(6, 5, 1)} << qint64(2) << qint64(0)
                               << qint64(16) << qint64(12) << qint64(4) << 0.25;
        // 403: analysed, nothing in it; it counts as a photo but adds no item.
        RecordedOutcome nothing;
        // Only the kind is set; every count stays empty.
        nothing.kind = QLatin1String(RecordedKind::nothingDetected);
        QTest::newRow("nothing detected") << L{nothing, analysed(2, 1, 1)} << qint64(2) << qint64(0)
                                          << qint64(2) << qint64(1) << qint64(1) << 0.5;
        QTest::newRow("only nothing detected") << L{nothing, nothing} << qint64(2) << qint64(0)
                                               << qint64(0) << qint64(0) << qint64(0) << 0.0;
        // Failures do not count as analysed, even with numbers a caller left in them.
        RecordedOutcome refusedWithNumbers = failure("refused");
        // Good and bad set on a refused outcome must stay out of the totals. The expected good 2
        // and bad 1 come from analysed(3, 2, 1) alone.
        refusedWithNumbers.good = 100;
        refusedWithNumbers.bad = 100;
        QTest::newRow("failures") << L{failure("unreachable"), refusedWithNumbers,
                                       analysed(3, 2, 1), failure("bad_reply")}
                                  << qint64(1) << qint64(3) << qint64(3) << qint64(2) << qint64(1)
                                  << 1.0 / 3.0;
        QTest::newRow("only failures")
            << L{failure("timed_out"), failure("incomplete")} << qint64(0) << qint64(2) << qint64(0)
            << qint64(0) << qint64(0) << 0.0;
        // A reply that named items without judging them.
        RecordedOutcome unjudged = analysed(4, 0, 0);
        // The counts are reset to empty rather than zero. detected 4 still adds four items, while
        // good, bad and the share stay 0.
        unjudged.good.reset();
        unjudged.bad.reset();
        QTest::newRow("unjudged items")
            << L{unjudged} << qint64(1) << qint64(0) << qint64(4) << qint64(0) << qint64(0) << 0.0;
    }
    void totalsCountAnalysedPhotosOnly() {
        QFETCH(QList<RecordedOutcome>, mix);
        QFETCH(qint64, photosAnalysed);
        QFETCH(qint64, failures);
        QFETCH(qint64, items);
        QFETCH(qint64, good);
        QFETCH(qint64, bad);
        QFETCH(double, badShare);
        QTemporaryDir dir;
        BatchRecord record(dir.path());
        record.open();
        const qint64 batch = record.startBatch(QStringLiteral("/photos"), sardine());
        // Another batch's outcomes never count.
        const qint64 other = record.startBatch(QStringLiteral("/other"), sardine());
        record.recordOutcome(other, analysed(50, 1, 49));
        for (const RecordedOutcome& outcome : mix)
            record.recordOutcome(batch, outcome);

        const std::optional<BatchSummary> listed = record.batch(batch);
        QVERIFY(listed);
        // Both ways of reading totals must agree with the row: the direct query, and the summary
        // returned by batch().
        for (const BatchTotals& totals : {record.batchTotals(batch), listed->totals}) {
            QCOMPARE(totals.photosAnalysed, photosAnalysed);
            QCOMPARE(totals.failures, failures);
            QCOMPARE(totals.items, items);
            QCOMPARE(totals.good, good);
            QCOMPARE(totals.bad, bad);
            QCOMPARE(totals.badShare(), badShare);
        }
    }

    // A child records a batch and is killed at a random point, again and again on the same
    // file; every outcome it reported committed is there afterwards, and the file is sound.
    void killedWhileRecordingKeepsEveryCommit() {
        // Twelve rounds each kill a child at a random point, and all rounds write to one folder.
        // reported maps every id a child printed to its n, and the whole map is checked at the end
        // against one reopened record.
        QTemporaryDir dir;
        QHash<qint64, int> reported;
        auto* random = QRandomGenerator::global();
        for (int round = 0; round < 12; ++round) {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(),
                        {QLatin1String(childRecordArgument), dir.path()});
            QVERIFY(child.waitForStarted());
            // Waits for between 0 and 39 lines. With 0, the kill can land while the child is still
            // opening the record or starting its batch.
            const int linesBeforeKill = random->bounded(0, 40);
            QByteArray output;
            // The loop stops early if the child exits. Each single wait is bounded at 10 s.
            while (output.count('\n') < linesBeforeKill && child.state() == QProcess::Running) {
                child.waitForReadyRead(10000);
                output += child.readAllStandardOutput();
            }
            // Lands anywhere in the next outcome's transaction or picture file.
            QThread::usleep(random->bounded(0, 3000));
            child.kill();
            QVERIFY(child.waitForFinished());
            // kill() ends the child by force, so Qt reports a crash exit rather than a normal one.
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
            // Reads what arrived between the last read and the kill, so lines written just before
            // the child died are still counted.
            output += child.readAllStandardOutput();
            for (const QByteArray& line : output.split('\n')) {
                const QList<QByteArray> fields = line.split(' ');
                // Only lines that split into two fields are taken, and the "batch" line is skipped
                // by its first word.
                if (fields.size() == 2 && fields[0] != "batch")
                    reported.insert(fields[0].toLongLong(), fields[1].toInt());
            }
        }
        // At least one commit must have been reported across all rounds; otherwise the checks
        // below would pass without checking anything.
        QVERIFY(!reported.isEmpty());

        BatchRecord record(dir.path());
        record.open();
        QHash<qint64, RecordedOutcome> found;
        QStringList owned;
        // 100 is more than the twelve batches the rounds can start, so every kept outcome is
        // gathered.
        for (const BatchSummary& batch : record.batches(100)) {
            for (const RecordedOutcome& outcome : record.outcomes(batch.id)) {
                found.insert(outcome.id, outcome);
                if (!outcome.picturePath.isEmpty())
                    owned << QFileInfo(outcome.picturePath).fileName();
            }
        }
        for (auto it = reported.cbegin(); it != reported.cend(); ++it) {
            QVERIFY2(found.contains(it.key()), qPrintable(QString::number(it.key())));
            const RecordedOutcome expected = childOutcome(it.value());
            const RecordedOutcome& kept = found[it.key()];
            QCOMPARE(kept.relativePath, expected.relativePath);
            QCOMPARE(kept.good, expected.good);
            // childOutcome decides from n whether a picture exists. A reported outcome must either
            // have its file with exactly those bytes, or have no picture path at all.
            if (expected.picture.isEmpty()) {
                QVERIFY(kept.picturePath.isEmpty());
            } else {
                QFile picture(kept.picturePath);
                QVERIFY(picture.open(QIODevice::ReadOnly));
                QCOMPARE(picture.readAll(), expected.picture);
            }
        }
        // Pictures written by a transaction that never committed are gone.
        owned.sort();
        // A picture file with no committed row, left by a round killed mid-write, would show up
        // here and break the equality.
        QCOMPARE(pictureFiles(record), owned);
        RawDatabase raw(record.databasePath());
        // integrity_check returns the single row "ok" on a sound file. foreign_key_check returns
        // no rows when every reference resolves, which value() reports as an invalid QVariant.
        QCOMPARE(raw.value(QStringLiteral("PRAGMA integrity_check")).toString(),
                 QStringLiteral("ok"));
        QCOMPARE(raw.value(QStringLiteral("PRAGMA foreign_key_check")), QVariant());
    }

    // Starts from a checked-in version-1 file and its one picture, and confirms user_version is 1
    // over a short raw connection. It then opens the file through BatchRecord and expects the old
    // rows to read back, the picture to be measured, new writes to be accepted, and the file to
    // end up at the latest schema in WAL mode.
    void versionOneFileIsBroughtUpToDate() {
        QTemporaryDir dir;
        // The fixture folder comes from a build-time source-folder macro. Copying it into the
        // temporary folder leaves the fixture itself untouched.
        const QDir fixture(QStringLiteral(ZELBRIN_SOURCE_DIR "/tests/fixtures/record-v1"));
        QVERIFY(QFile::copy(fixture.filePath(QStringLiteral("record.sqlite")),
                            dir.filePath(QStringLiteral("record.sqlite"))));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("pictures")));
        QVERIFY(QFile::copy(fixture.filePath(QStringLiteral("pictures/1.png")),
                            dir.filePath(QStringLiteral("pictures/1.png"))));
        {
            // The block closes this raw connection before BatchRecord opens the same file.
            RawDatabase raw(dir.filePath(QStringLiteral("record.sqlite")));
            QCOMPARE(raw.value(QStringLiteral("PRAGMA user_version")).toInt(), 1);
        }

        BatchRecord record(dir.path());
        record.open();
        const QList<BatchSummary> batches = record.batches(10);
        QCOMPARE(batches.size(), 2);
        QCOMPARE(batches[1].folder, QStringLiteral("/photos/monday"));
        QCOMPARE(batches[1].startedAt, QDateTime(QDate(2024, 3, 1), QTime(8, 0), Qt::UTC));
        QCOMPARE(batches[1].totals.photosAnalysed, qint64(2));
        QCOMPARE(batches[1].totals.bad, qint64(3));
        QCOMPARE(batches[0].totals.failures, qint64(1));
        // In this newest-first listing, last() is batch 1's oldest outcome. Its picture path must
        // resolve into this folder's pictures directory.
        QCOMPARE(record.outcomes(1).last().picturePath,
                 dir.filePath(QStringLiteral("pictures/1.png")));
        // The version-1 picture was measured, so the cap sees it.
        QCOMPARE(record.pictureBytes(), qint64(33));
        // A cap of 0 removes every picture. Only one file goes, since the fixture holds only one.
        QCOMPARE(record.pruneToPictureBytes(0), 1);
        QVERIFY(pictureFiles(record).isEmpty());
        // Batch 2 comes from the fixture. A new outcome there must be counted, which shows the
        // upgraded file accepts writes.
        record.recordOutcome(2, analysed(1, 1, 0));
        QCOMPARE(record.batchTotals(2).photosAnalysed, qint64(1));

        RawDatabase raw(record.databasePath());
        QCOMPARE(raw.value(QStringLiteral("PRAGMA user_version")).toInt(),
                 RecordSchema::latestVersion());
        QCOMPARE(raw.value(QStringLiteral("PRAGMA journal_mode")).toString(),
                 QStringLiteral("wal"));
    }

    void fileThatCannotBeUsedLeavesTheRecordNotKept_data() {
        // setup names how the folder is spoiled before opening. reason is a fragment that the
        // thrown description must contain.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not a database") << "text"
                                        << "the file is not a database";
        QTest::newRow("a folder in its place") << "folder"
                                               << "the file cannot be opened";
        QTest::newRow("damaged after its header") << "damaged"
                                                  << "the file is damaged";
        QTest::newRow("from a newer program") << "newer"
                                              << "written by a newer version";
        QTest::newRow("a file in the pictures' place") << "pictures"
                                                       << "cannot keep pictures";
    }
    void fileThatCannotBeUsedLeavesTheRecordNotKept() {
        QFETCH(QString, setup);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("record.sqlite"));
        // A QVERIFY failing inside this lambda records the failure and returns from the lambda
        // only, not from the test slot.
        auto writeFile = [](const QString& name, const QByteArray& bytes) {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        if (setup == QLatin1String("text")) {
            // 3000 bytes of plain text: long enough to hold a database header, but not a valid
            // one.
            writeFile(path, QByteArray(3000, 'z'));
        } else if (setup == QLatin1String("folder")) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("record.sqlite")));
        } else if (setup == QLatin1String("damaged")) {
            {
                // The scoped BatchRecord creates a real file and lets it go before its bytes are
                // overwritten.
                BatchRecord made(dir.path());
                made.open();
            }
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // The file holds more than one 4096-byte page. Overwriting from offset 100 spoils
            // everything after SQLite's 100-byte file header while leaving the header readable.
            QVERIFY(file.size() > 4096);
            file.seek(100);
            file.write(QByteArray(int(file.size()) - 100, '\xee'));
        } else if (setup == QLatin1String("newer")) {
            {
                BatchRecord made(dir.path());
                made.open();
            }
            RawDatabase raw(path);
            // This user_version is above any the program writes, so open should refuse the file as
            // newer.
            raw.exec(QStringLiteral("PRAGMA user_version = 99"));
        } else if (setup == QLatin1String("pictures")) {
            // A plain file named pictures sits where the picture folder belongs.
            writeFile(dir.filePath(QStringLiteral("pictures")), "x");
        }

        BatchRecord record(dir.path());
        QString thrown;
        try {
            record.open();
        } catch (const AppError& error) {
            thrown = error.description();
        }
        QVERIFY(!record.isKept());
        QVERIFY2(thrown.contains(reason), qPrintable(thrown));
        // lastFailure must hold exactly the text that open threw.
        QCOMPARE(record.lastFailure(), thrown);
        // Every later call gives the same one reason instead of reaching the file.
        QVERIFY_THROWS_EXCEPTION(AppError, record.startBatch(QStringLiteral("/p"), sardine()));
        try {
            record.batches(10);
            QFAIL("listing a record that is not kept");
        } catch (const AppError& error) {
            QCOMPARE(error.description(), thrown);
        }
    }

    // The disk fills up (a child limited in how far it may grow a file): the write fails with
    // its cause named, nothing is half-kept, and once space is freed the record takes writes
    // again without being opened anew.
    void fullDiskFailsTheWriteUntilSpaceIsFreed() {
        QTemporaryDir dir;
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QLatin1String(childFullDiskArgument), dir.path()});
        // Allows up to 60 s for the child to fill its limit, fail, recover and exit.
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        const QString output = QString::fromUtf8(child.readAllStandardOutput());
        // "kept 1" means the record still reported itself kept after the write failed.
        QVERIFY2(output.contains(QStringLiteral("\nkept 1\n")), qPrintable(output));
        static const QRegularExpression said(QStringLiteral("\nthrown (.*)\n"));
        const QRegularExpressionMatch match = said.match(output);
        QVERIFY2(match.hasMatch(), qPrintable(output));
        // The error must carry the record's own prefix and name the disk as the cause.
        QVERIFY2(match.captured(1).startsWith(
                     QStringLiteral("The batch record cannot record an outcome: ")) &&
                     match.captured(1).contains(QStringLiteral("disk")),
                 qPrintable(match.captured(1)));

        static const QRegularExpression counted(QStringLiteral("committed (\\d+)\n"));
        const int committed = counted.match(output).captured(1).toInt();
        QVERIFY(committed > 0);
        // The committed outcomes plus the one written after freeing space. Any partial row from
        // the failed write would raise this number.
        QVERIFY2(output.contains(QStringLiteral("\nafter freeing %1\n").arg(committed + 1)),
                 qPrintable(output));
        BatchRecord record(dir.path());
        record.open();
        // The child started only one batch, so the newest batch is that one, and the parent must
        // see the same failure count after reopening.
        QCOMPARE(record.batches(1).first().totals.failures, qint64(committed + 1));
        RawDatabase raw(record.databasePath());
        QCOMPARE(raw.value(QStringLiteral("PRAGMA integrity_check")).toString(),
                 QStringLiteral("ok"));
    }

    // The picture cannot be written: the outcome's row is not kept either, and the record goes
    // on taking writes once the picture can be written.
    void outcomeWhosePictureFailsIsNotKept() {
        // Replaces the picture folder with a plain file of the same name, so writing the picture
        // fails. It checks that the row is dropped along with the picture, then restores the
        // folder and records the same outcome again.
        QTemporaryDir dir;
        BatchRecord record(dir.path());
        record.open();
        const qint64 batch = record.startBatch(QStringLiteral("/photos"), sardine());
        // This outcome has no picture, so one committed row exists before the failure.
        record.recordOutcome(batch, analysed(1, 1, 0));
        QVERIFY(QDir(record.pictureFolder()).removeRecursively());
        {
            QFile blocker(record.pictureFolder());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        RecordedOutcome withPicture = analysed(2, 1, 1);
        withPicture.picture = pngBytes(100, 'p');
        try {
            record.recordOutcome(batch, withPicture);
            QFAIL("the outcome was kept without its picture");
        } catch (const AppError& error) {
            QVERIFY2(error.description().contains(QStringLiteral("cannot keep the picture")),
                     qPrintable(error.description()));
        }
        // Unlike a failed open, a failed picture leaves the record kept and usable.
        QVERIFY(record.isKept());
        QCOMPARE(record.outcomes(batch).size(), 1);

        // Removing the blocking file and recreating the folder lets the same picture be written
        // again.
        QVERIFY(QFile::remove(record.pictureFolder()));
        QVERIFY(QDir().mkpath(record.pictureFolder()));
        record.recordOutcome(batch, withPicture);
        BatchRecord again(dir.path());
        again.open();
        QCOMPARE(again.outcomes(batch).size(), 2);
        // The first outcome's good count of 1 plus the retried outcome's 1 gives 2. The failed
        // attempt adds nothing.
        QCOMPARE(again.batchTotals(batch).good, qint64(2));
    }

    void oldBatchesAndTheirPicturesGo() {
        // Five batches placed around a 180-day cutoff. Each one carries whether it should survive
        // removeBatchesOlderThan.
        QTemporaryDir dir;
        BatchRecord record(dir.path());
        record.open();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QDateTime cutoff = now.addDays(-180);
        struct Made {
            qint64 id;
            bool kept;
        };
        QList<Made> made;
        // An empty optional skips that step, giving a batch with no outcome or one that was never
        // ended.
        auto add = [&](QDateTime started, std::optional<QDateTime> ended,
                       std::optional<QDateTime> lastOutcome, bool kept) {
            const qint64 id = record.startBatch(QStringLiteral("/photos"), sardine(), started);
            if (lastOutcome) {
                RecordedOutcome outcome = analysed(1, 1, 0);
                outcome.recordedAt = *lastOutcome;
                outcome.picture = pngBytes(200, 'o');
                record.recordOutcome(id, outcome);
            }
            if (ended)
                record.endBatch(id, *ended);
            made.append({id, kept});
        };
        // Started, ended and last recorded well before the cutoff, so this batch is removed.
        add(now.addDays(-400), now.addDays(-399), now.addDays(-399), false);
        // Never ended, with no outcome, and started a day before the cutoff, so this batch is
        // removed.
        add(now.addDays(-181), std::nullopt, std::nullopt, false);
        // Started long ago, still active within the window.
        add(now.addDays(-200), std::nullopt, now.addDays(-10), true);
        // Started and last recorded before the cutoff but ended after it, so it is kept. Together
        // with the row above, this shows a batch is expected to survive if its end or its latest
        // outcome falls after the cutoff.
        add(now.addDays(-200), now.addDays(-170), now.addDays(-190), true);
        add(now.addDays(-1), now, now, true);

        // Two batches go. The repeat call at the end finds nothing left and returns 0.
        QCOMPARE(record.removeBatchesOlderThan(cutoff), 2);
        QStringList owned;
        for (const Made& batch : made) {
            QCOMPARE(bool(record.batch(batch.id)), batch.kept);
            if (!batch.kept)
                QVERIFY(record.outcomes(batch.id).isEmpty());
            for (const RecordedOutcome& outcome : record.outcomes(batch.id))
                owned << QFileInfo(outcome.picturePath).fileName();
        }
        owned.sort();
        QCOMPARE(pictureFiles(record), owned);
        // Each of the three surviving batches recorded one picture, and the folder holds only
        // those three files.
        QCOMPARE(owned.size(), 3);
        QCOMPARE(record.removeBatchesOlderThan(cutoff), 0);
    }

    void picturesBeyondTheCapGoOldestFirst_data() {
        // Tracing "two fit": the five pictures hold 5000 bytes, more than 2500, so the three
        // oldest go and 2000 bytes remain.
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<int>("keptPictures");
        // Five pictures of 1000 bytes, oldest first.
        QTest::newRow("all fit") << qint64(5000) << 5;
        // One byte short of all five, so exactly one picture goes: the oldest.
        QTest::newRow("one too many") << qint64(4999) << 4;
        QTest::newRow("two fit") << qint64(2500) << 2;
        QTest::newRow("none") << qint64(0) << 0;
    }
    void picturesBeyondTheCapGoOldestFirst() {
        QFETCH(qint64, cap);
        QFETCH(int, keptPictures);
        QTemporaryDir dir;
        BatchRecord record(dir.path());
        record.open();
        const qint64 batch = record.startBatch(QStringLiteral("/photos"), sardine());
        // Each pass adds a 1000-byte picture outcome and then a failure, giving ten outcomes that
        // alternate.
        for (int n = 0; n < 5; ++n) {
            RecordedOutcome outcome = analysed(1, 1, 0);
            outcome.picture = pngBytes(1000, char('a' + n));
            record.recordOutcome(batch, outcome);
            // A photo without a picture in between takes nothing.
            record.recordOutcome(batch, failure("refused"));
        }
        // pruneToPictureBytes returns how many pictures it removed.
        QCOMPARE(record.pruneToPictureBytes(cap), 5 - keptPictures);
        QCOMPARE(record.pictureBytes(), qint64(keptPictures) * 1000);
        const QList<RecordedOutcome> outcomes = record.outcomes(batch);
        QCOMPARE(outcomes.size(), 10);
        QStringList owned;
        int newerWithPicture = 0;
        // Walks the newest-first list over analysed outcomes only. The first keptPictures of them
        // still have a file; the rest have lost theirs.
        for (const RecordedOutcome& outcome : outcomes) {
            if (outcome.kind != QLatin1String(RecordedKind::analysed))
                continue;
            // The newest pictures stay.
            QCOMPARE(!outcome.picturePath.isEmpty(), newerWithPicture < keptPictures);
            if (!outcome.picturePath.isEmpty())
                owned << QFileInfo(outcome.picturePath).fileName();
            ++newerWithPicture;
        }
        owned.sort();
        QCOMPARE(pictureFiles(record), owned);
        // Pruning drops pictures, not rows, so all five analysed outcomes still count.
        QCOMPARE(record.batchTotals(batch).photosAnalysed, qint64(5));
    }

    // An old batch with three 100-byte pictures before the cutoff, and a recent batch with three
    // now. After one tidy call, the old batch is gone and the recent pictures are trimmed to the
    // 250-byte cap, from 300 down to 200 bytes, while all three recent rows stay.
    void tidyAppliesBothLimitsAtOnce() {
        QTemporaryDir dir;
        BatchRecord record(dir.path());
        record.open();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const qint64 old = record.startBatch(QStringLiteral("/old"), sardine(), now.addDays(-300));
        const qint64 recent = record.startBatch(QStringLiteral("/new"), sardine(), now);
        for (const qint64 batch : {old, recent}) {
            for (int n = 0; n < 3; ++n) {
                RecordedOutcome outcome = analysed(1, 1, 0);
                outcome.recordedAt = batch == old ? now.addDays(-300) : now;
                outcome.picture = pngBytes(100, 'q');
                record.recordOutcome(batch, outcome);
            }
        }
        record.tidy(now.addDays(-180), 250);
        QVERIFY(!record.batch(old));
        QCOMPARE(record.pictureBytes(), qint64(200));
        QCOMPARE(pictureFiles(record).size(), 2);
        QCOMPARE(record.outcomes(recent).size(), 3);
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Either child mode needs exactly one flag plus a folder. Any other command line runs the Qt
    // Test suite with the full argument list, so Qt Test's own options still apply.
    if (argc == 3 && qstrcmp(argv[1], childRecordArgument) == 0)
        return recordUntilKilled(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && qstrcmp(argv[1], childFullDiskArgument) == 0)
        return recordOnFullDisk(QString::fromLocal8Bit(argv[2]));
    TestBatchRecord test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_batch_record.moc"
