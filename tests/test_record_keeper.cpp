#include "controllers/batch_session.h"
#include "controllers/record_keeper.h"
#include "credential_fixtures.h"
#include "platform/facilities.h"
#include "record/batch_record.h"
#include "screens/batch_texts.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/resource.h>

using namespace std::chrono_literals;

namespace {

// Set in a child run of this test that limits how far it may grow a file, where mounting a
// small file system is refused.
const char fileSizeLimitVariable[] = "ZELBRIN_TEST_FILE_SIZE_LIMIT";

const ModelSelection sardine{QStringLiteral("Fish"), QStringLiteral("body"), QStringLiteral("FISH"),
                             QStringLiteral("sardine")};

RecordKeeper::Options retryingEvery(std::chrono::milliseconds interval, int maxUnwritten = 10000) {
    RecordKeeper::Options options;
    options.retryInterval = interval;
    options.maxUnwritten = maxUnwritten;
    return options;
}

// Bytes that the record names .png, of a given size and of their own.
QByteArray pictureBytes(int size, int n) {
    QByteArray bytes("\x89PNG\r\n\x1a\n");
    bytes.append(QByteArray(size - int(bytes.size()), char('a' + n % 26)));
    return bytes;
}

QString photoName(qint64 n) {
    return QStringLiteral("photo-%1.jpg").arg(n);
}

RecordedOutcome arrivalOf(qint64 n) {
    RecordedOutcome arrival;
    arrival.recordedAt = QDateTime::currentDateTimeUtc();
    arrival.relativePath = photoName(n);
    arrival.kind = QLatin1String(RecordedKind::pending);
    arrival.arrival = n;
    return arrival;
}

RecordedOutcome analysedOf(qint64 n, qint64 finalOrder, const QByteArray& picture = {}) {
    RecordedOutcome outcome = arrivalOf(n);
    outcome.kind = QLatin1String(RecordedKind::analysed);
    outcome.species = QStringLiteral("sardine");
    outcome.detected = n;
    outcome.good = n;
    outcome.bad = 0;
    outcome.finalOrder = finalOrder;
    outcome.picture = picture;
    return outcome;
}

// The road's outcome for the n-th photo of a folder: every third refused, the others analysed,
// with a picture of a few KB or without one.
PhotoOutcome photoOutcome(const QString& folder, int n, bool withPicture) {
    PhotoOutcome photo;
    photo.path = QDir(folder).filePath(photoName(n));
    photo.arrival = static_cast<std::uint64_t>(n);
    photo.at = QDateTime::currentDateTime();
    AnalysisOutcome& result = photo.outcome;
    if (n % 3 == 0) {
        result.kind = AnalysisOutcome::Kind::Refused;
        result.statusCode = 415;
        return photo;
    }
    result.kind = AnalysisOutcome::Kind::Analysed;
    result.species = QStringLiteral("sardine");
    result.detected = n + 1;
    result.good = n;
    result.bad = 1;
    if (withPicture)
        result.image = QString::fromLatin1(pictureBytes(12 * 1024 + n, n).toBase64());
    return photo;
}

// One column of a query on a connection of its own, as another program reads the file.
QStringList column(const QString& databasePath, const QString& sql) {
    const QString name = QStringLiteral("test-reader");
    QStringList values;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databasePath);
        QSqlQuery query(db);
        if (db.open() && query.exec(sql)) {
            while (query.next())
                values << query.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return values;
}

QList<RecordedOutcome> byFinalPlace(QList<RecordedOutcome> outcomes) {
    std::sort(outcomes.begin(), outcomes.end(),
              [](const RecordedOutcome& a, const RecordedOutcome& b) {
                  return a.finalOrder < b.finalOrder;
              });
    return outcomes;
}

QStringList lines(const QList<RecordedOutcome>& outcomes) {
    QStringList lines;
    for (const RecordedOutcome& outcome : outcomes)
        lines << QStringLiteral("%1 %2 %3")
                     .arg(outcome.finalOrder)
                     .arg(outcome.relativePath, outcome.kind);
    return lines;
}

// A keeper on a record folder of its own, as one run of the program keeps it.
class KeeperOnFolder {
public:
    explicit KeeperOnFolder(const QString& folder, RecordKeeper::Options options = {})
        : m_folder(folder)
        , m_keeper(std::make_unique<RecordKeeper>(options)) {
        m_keeper->open(folder);
    }

    RecordKeeper& keeper() { return *m_keeper; }
    QString databasePath() const {
        return QDir(m_folder).filePath(QStringLiteral("record.sqlite"));
    }
    QString pictureFolder() const { return QDir(m_folder).filePath(QStringLiteral("pictures")); }
    QString gapText() const { return BatchTexts::recordGap(*m_keeper).text; }

    // The batch's outcomes as History reads them, by their final places.
    QList<RecordedOutcome> outcomes(qint64 batchId) {
        BatchRecord* record = m_keeper->store();
        return record ? byFinalPlace(record->outcomes(batchId)) : QList<RecordedOutcome>{};
    }

    // "<final place> <photo> <kind>" for each outcome, by their final places.
    QStringList outcomeLines(qint64 batchId) { return lines(outcomes(batchId)); }

private:
    QString m_folder;
    std::unique_ptr<RecordKeeper> m_keeper;
};

// Another program that holds the record's write lock for a while.
class LockHolder {
public:
    LockHolder(const QString& databasePath, int seconds) {
        static const QString script =
            QStringLiteral("import sqlite3, sys, time\n"
                           "db = sqlite3.connect(sys.argv[1], timeout=30, isolation_level=None)\n"
                           "db.execute('BEGIN IMMEDIATE')\n"
                           "print('holding', flush=True)\n"
                           "time.sleep(float(sys.argv[2]))\n"
                           "db.execute('COMMIT')\n"
                           "print('released', flush=True)\n");
        m_process.start(QStringLiteral("python3"),
                        {QStringLiteral("-c"), script, databasePath, QString::number(seconds)});
    }
    ~LockHolder() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Blocks until the lock is held (nothing of the keeper's is under test yet).
    bool waitUntilHeld() {
        while (!m_output.contains("holding\n") && m_process.waitForReadyRead(30000))
            m_output += m_process.readAllStandardOutput();
        return m_output.contains("holding\n");
    }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    QByteArray output() {
        m_output += m_process.readAllStandardOutput();
        return m_output + m_process.readAllStandardError();
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

// A disk that fills up and is freed: a small tmpfs mounted for the test, or, in the child
// run of this test made where mounting is refused, a limit on how far this process may grow a
// file (the record then names another cause).
class SmallDisk {
public:
    enum class Mechanism { Tmpfs, FileSizeLimit };

    // None when mounting is refused here and this is not the child run.
    static std::unique_ptr<SmallDisk> make() {
        auto disk = std::unique_ptr<SmallDisk>(new SmallDisk);
        if (!disk->m_dir.isValid())
            return nullptr;
        if (qEnvironmentVariableIsSet(fileSizeLimitVariable)) {
            disk->m_mechanism = Mechanism::FileSizeLimit;
            // The process is told when it passes the limit; the write failing is enough.
            std::signal(SIGXFSZ, SIG_IGN);
            return disk;
        }
        QProcess mount;
        mount.start(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                     QStringLiteral("size=2m"), QStringLiteral("tmpfs"), disk->m_dir.path()});
        if (!mount.waitForFinished() || mount.exitStatus() != QProcess::NormalExit ||
            mount.exitCode() != 0)
            return nullptr;
        disk->m_mechanism = Mechanism::Tmpfs;
        return disk;
    }

    ~SmallDisk() {
        free();
        if (m_mechanism != Mechanism::Tmpfs)
            return;
        if (QProcess::execute(QStringLiteral("umount"), {m_dir.path()}) != 0)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_dir.path()});
    }

    Mechanism mechanism() const { return m_mechanism; }
    QString path() const { return m_dir.path(); }
    QString recordFolder() const { return QDir(m_dir.path()).filePath(QStringLiteral("record")); }

    // Leaves a few KB: less than a picture takes, or a commit of an outcome (two pages of the
    // write-ahead log).
    bool fill() {
        if (m_mechanism == Mechanism::FileSizeLimit) {
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            m_softLimit = limit.rlim_cur;
            limit.rlim_cur = 4 * 1024;
            return setrlimit(RLIMIT_FSIZE, &limit) == 0;
        }
        QFile filler(fillerPath());
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray chunk(64 * 1024, 'f');
        while (filler.write(chunk) == chunk.size()) {
        }
        // One page of tmpfs (4 KB) free.
        return filler.resize(filler.size() - 5 * 1024);
    }

    void free() {
        if (m_mechanism == Mechanism::FileSizeLimit) {
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = m_softLimit;
            setrlimit(RLIMIT_FSIZE, &limit);
        } else {
            QFile::remove(fillerPath());
        }
    }

    // How the record names the cause when a picture, or the record's file itself, cannot
    // grow.
    QString fullCause(bool picture) const {
        if (m_mechanism == Mechanism::Tmpfs)
            return QStringLiteral("disk full");
        // SQLite takes a write that is refused outright for a failing disk.
        return picture ? QStringLiteral("file too large")
                       : QStringLiteral("the disk failed to read or write");
    }

private:
    SmallDisk() = default;
    QString fillerPath() const { return QDir(m_dir.path()).filePath(QStringLiteral("filler")); }

    QTemporaryDir m_dir;
    Mechanism m_mechanism = Mechanism::Tmpfs;
    rlim_t m_softLimit = RLIM_INFINITY;
};

// Runs one case of this test again in a child that limits how far it may grow a file.
bool passesWithFileSizeLimit(const QString& testCase, QByteArray& output) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(fileSizeLimitVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {testCase});
    const bool finished = child.waitForFinished(120000);
    output = child.readAll();
    return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

} // namespace

class TestRecordKeeper : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { Facilities::clear(); }

    // Another program holds the record's write lock while photos come in: nothing is lost,
    // doubled or reordered, the interface goes on meanwhile, and History still reads. Within
    // the writer's wait (10 s) the record is never reported as failing; past it the lock is
    // named, and everything is written once the lock is let go.
    void lockHeldByAnotherProgram_data() {
        QTest::addColumn<int>("heldSeconds");
        QTest::addColumn<bool>("outlastsTheWait");
        QTest::newRow("for a moment") << 3 << false;
        QTest::newRow("past the writer's wait") << 12 << true;
    }
    void lockHeldByAnotherProgram() {
        QFETCH(int, heldSeconds);
        QFETCH(bool, outlastsTheWait);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        KeeperOnFolder run(dir.path(), retryingEvery(200ms));
        RecordKeeper& keeper = run.keeper();
        const RecordKeeper::Handle handle = keeper.startBatch(QStringLiteral("/photos"), sardine);
        QVERIFY(keeper.waitUntilWritten(10s));
        const qint64 batchId = keeper.batchId(handle);
        QVERIFY(batchId != 0);

        LockHolder other(run.databasePath(), heldSeconds);
        QVERIFY2(other.waitUntilHeld(), other.output().constData());

        int ticksWhileWaiting = 0;
        bool reportedFailure = false;
        QTimer interfaceTick;
        connect(&interfaceTick, &QTimer::timeout, this, [&] {
            if (keeper.unwrittenOutcomeCount() > 0)
                ++ticksWhileWaiting;
            reportedFailure = reportedFailure || !keeper.isKept();
        });
        interfaceTick.start(50);

        const int photos = 20;
        for (int n = 1; n <= photos; ++n) {
            keeper.recordArrival(handle, arrivalOf(n));
            keeper.recordOutcome(handle, analysedOf(n, n));
            keeper.recordEvent(handle, QLatin1String(RecordedEvent::folderLost),
                               QString::number(n));
        }
        QVERIFY(other.isRunning());
        // History reads while the other program writes.
        QVERIFY(keeper.store());
        QCOMPARE(keeper.store()->batches(10).size(), 1);

        if (outlastsTheWait) {
            QTRY_VERIFY_WITH_TIMEOUT(!keeper.isKept(), 30000);
            QVERIFY2(keeper.failure().contains(QStringLiteral("locked by another program")),
                     qPrintable(keeper.failure()));
            QCOMPARE(run.gapText(), QStringLiteral("Not recorded yet: %1 outcomes wait to be "
                                                   "written.")
                                        .arg(photos));
            QVERIFY(other.isRunning());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!other.isRunning(), 30000);
        QVERIFY2(other.output().contains("released"), other.output().constData());
        QTRY_VERIFY_WITH_TIMEOUT(keeper.isKept() && keeper.unwrittenCount() == 0, 30000);
        interfaceTick.stop();

        // The interface kept turning while the writes waited for the lock.
        QVERIFY2(ticksWhileWaiting >= 3, qPrintable(QString::number(ticksWhileWaiting)));
        QCOMPARE(reportedFailure, outlastsTheWait);
        QVERIFY(keeper.failure().isEmpty());
        QVERIFY(run.gapText().isEmpty());

        QStringList expected;
        QStringList numbers;
        for (int n = 1; n <= photos; ++n) {
            expected << QStringLiteral("%1 %2 analysed").arg(n).arg(photoName(n));
            numbers << QString::number(n);
        }
        QCOMPARE(run.outcomeLines(batchId), expected);
        // Rows in the order they were made; each event is a row of its own, so a write done
        // twice or out of turn shows.
        const QString path = run.databasePath();
        QCOMPARE(column(path, QStringLiteral("SELECT arrival FROM outcomes ORDER BY id")), numbers);
        QCOMPARE(column(path, QStringLiteral("SELECT detail FROM batch_events ORDER BY id")),
                 numbers);
    }

    // The disk fills up under a batch (where a picture or the record's own file must grow)
    // and is freed again: the outcomes wait in memory, the strip says how many, and once there
    // is room (at the next write, or at the next retry) every one is written once with its
    // picture, in the same batch, and History reads again.
    void fullDiskIsWrittenOnceFreed_data() {
        QTest::addColumn<bool>("pictures");
        QTest::addColumn<bool>("byNextWrite");
        QTest::newRow("a picture, written at the next write") << true << true;
        QTest::newRow("a picture, written at the next retry") << true << false;
        QTest::newRow("the record's file, written at the next write") << false << true;
    }
    void fullDiskIsWrittenOnceFreed() {
        QFETCH(bool, pictures);
        QFETCH(bool, byNextWrite);
        std::unique_ptr<SmallDisk> disk = SmallDisk::make();
        if (!disk) {
            qInfo("Mounting a small file system is refused here: this case runs again in a child "
                  "that may not grow a file beyond a few KB.");
            QByteArray output;
            const QString testCase =
                QStringLiteral("%1:%2").arg(QLatin1String(QTest::currentTestFunction()),
                                            QLatin1String(QTest::currentDataTag()));
            QVERIFY2(passesWithFileSizeLimit(testCase, output), output.constData());
            return;
        }
        qInfo(disk->mechanism() == SmallDisk::Mechanism::Tmpfs
                  ? "The disk is a 2 MB tmpfs filled up by a file."
                  : "The disk is a limit on how far this process may grow a file.");

        // The next write comes only from the test, or the retry comes soon.
        KeeperOnFolder run(disk->recordFolder(), retryingEvery(byNextWrite ? 1h : 200ms));
        RecordKeeper& keeper = run.keeper();
        QVERIFY2(keeper.isKept(), qPrintable(keeper.failure()));
        const QString photos = QStringLiteral("/photos");
        BatchSession session(keeper, photos, sardine);
        const int total = byNextWrite ? 7 : 6;
        for (int n = 1; n <= total; ++n)
            session.arrived(static_cast<std::uint64_t>(n), QDir(photos).filePath(photoName(n)),
                            FileStamp{1000 + n, 1700000000000 + n});
        session.record(photoOutcome(photos, 1, pictures));
        QVERIFY(keeper.waitUntilWritten(10s));
        const qint64 batchId = session.batchId();
        // History is open meanwhile.
        QVERIFY(keeper.store());

        QVERIFY(disk->fill());
        for (int n = 2; n <= 6; ++n)
            session.record(photoOutcome(photos, n, pictures));
        QTRY_VERIFY_WITH_TIMEOUT(!keeper.isKept(), 15000);
        QVERIFY2(keeper.failure().contains(disk->fullCause(pictures)),
                 qPrintable(keeper.failure()));
        QCOMPARE(keeper.unwrittenOutcomeCount(), 5);
        QCOMPARE(run.gapText(), QStringLiteral("Not recorded yet: 5 outcomes wait to be written."));
        QVERIFY(!session.isKept());
        // The screen still shows the outcomes that wait.
        QCOMPARE(session.outcomesBetween(1, 6).size(), 6);

        disk->free();
        if (byNextWrite)
            session.record(photoOutcome(photos, 7, pictures));
        QTRY_VERIFY_WITH_TIMEOUT(keeper.isKept() && keeper.unwrittenCount() == 0, 15000);
        QVERIFY(keeper.failure().isEmpty());
        QVERIFY(run.gapText().isEmpty());
        QVERIFY(session.isKept());

        BatchRecord* record = keeper.store();
        QVERIFY(record);
        const QList<BatchSummary> batches = record->batches(10);
        QCOMPARE(batches.size(), 1);
        QCOMPARE(batches.first().id, batchId);
        const QList<RecordedOutcome> kept = run.outcomes(batchId);
        QCOMPARE(kept.size(), total);
        for (int n = 1; n <= total; ++n) {
            const RecordedOutcome& outcome = kept[n - 1];
            QCOMPARE(outcome.finalOrder, qint64(n));
            QCOMPARE(outcome.arrival, qint64(n));
            QCOMPARE(outcome.relativePath, photoName(n));
            const QByteArray picture =
                RecordedOutcome::pictureFromBase64(photoOutcome(photos, n, pictures).outcome.image);
            if (picture.isEmpty())
                QVERIFY(outcome.picturePath.isEmpty());
            else
                QCOMPARE(fileContent(outcome.picturePath), picture);
        }
        const BatchTotals inRecord = record->batchTotals(batchId);
        const BatchTotals& counted = session.totals();
        QCOMPARE(inRecord.photosAnalysed, counted.photosAnalysed);
        QCOMPARE(inRecord.failures, counted.failures);
        QCOMPARE(inRecord.pending, counted.pending);
        QCOMPARE(inRecord.items, counted.items);
        QCOMPARE(inRecord.good, counted.good);
        QCOMPARE(inRecord.bad, counted.bad);
    }

    // Too many writes wait behind one that fails: those beyond the bound are dropped and
    // counted, the strip names them, and once the record is written again the kept ones are
    // written in order.
    void writesBeyondTheBoundAreDropped() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        KeeperOnFolder run(dir.path(), retryingEvery(100ms, 3));
        RecordKeeper& keeper = run.keeper();
        const RecordKeeper::Handle handle = keeper.startBatch(QStringLiteral("/photos"), sardine);
        QVERIFY(keeper.waitUntilWritten(10s));
        // A file where the pictures go: the first picture cannot be kept.
        QVERIFY(QDir(run.pictureFolder()).removeRecursively());
        writeFileContent(run.pictureFolder(), "in the way");

        keeper.recordOutcome(handle, analysedOf(1, 1, pictureBytes(100, 1)));
        QTRY_VERIFY(!keeper.isKept());
        for (int n = 2; n <= 5; ++n)
            keeper.recordOutcome(handle, analysedOf(n, n));
        QCOMPARE(keeper.unwrittenOutcomeCount(), 3);
        QCOMPARE(keeper.droppedOutcomeCount(), qint64(2));
        QCOMPARE(run.gapText(), QStringLiteral("Not recorded yet: 3 outcomes wait to be written. "
                                               "2 outcomes could not be recorded."));

        QVERIFY(QFile::remove(run.pictureFolder()));
        QTRY_VERIFY(keeper.isKept() && keeper.unwrittenCount() == 0);
        const qint64 batchId = keeper.batchId(handle);
        QCOMPARE(run.outcomeLines(batchId),
                 (QStringList{QStringLiteral("1 photo-1.jpg analysed"),
                              QStringLiteral("2 photo-2.jpg analysed"),
                              QStringLiteral("3 photo-3.jpg analysed")}));
        QCOMPARE(fileContent(run.outcomes(batchId).first().picturePath), pictureBytes(100, 1));
        // The dropped ones are missing for good, and the strip keeps saying so.
        QCOMPARE(keeper.droppedOutcomeCount(), qint64(2));
        QCOMPARE(run.gapText(), QStringLiteral("2 outcomes could not be recorded."));
    }

    // A batch ended and the next started while too many writes wait: they are still written
    // once the record is, so the first batch is not left open and the next batch's later
    // outcomes are kept.
    void batchesEndedAndStartedBeyondTheBoundAreWritten() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        KeeperOnFolder run(dir.path(), retryingEvery(100ms, 2));
        RecordKeeper& keeper = run.keeper();
        const RecordKeeper::Handle first = keeper.startBatch(QStringLiteral("/first"), sardine);
        QVERIFY(keeper.waitUntilWritten(10s));
        // As above: the first picture cannot be kept.
        QVERIFY(QDir(run.pictureFolder()).removeRecursively());
        writeFileContent(run.pictureFolder(), "in the way");

        keeper.recordOutcome(first, analysedOf(1, 1, pictureBytes(100, 1)));
        QTRY_VERIFY(!keeper.isKept());
        keeper.recordOutcome(first, analysedOf(2, 2));
        keeper.endBatch(first);
        const RecordKeeper::Handle next = keeper.startBatch(QStringLiteral("/next"), sardine);
        keeper.recordOutcome(next, analysedOf(1, 1));
        QCOMPARE(keeper.droppedOutcomeCount(), qint64(1));

        QVERIFY(QFile::remove(run.pictureFolder()));
        QTRY_VERIFY(keeper.isKept() && keeper.unwrittenCount() == 0);
        keeper.recordOutcome(next, analysedOf(2, 2));
        QVERIFY(keeper.waitUntilWritten(10s));
        QVERIFY2(keeper.isKept(), qPrintable(keeper.failure()));

        const std::optional<BatchSummary> ended = keeper.store()->batch(keeper.batchId(first));
        QVERIFY(ended);
        QVERIFY(ended->endedAt.isValid());
        QVERIFY(!ended->endedUnexpectedly);
        QVERIFY(keeper.batchId(next) != 0);
        QCOMPARE(run.outcomeLines(keeper.batchId(next)),
                 QStringList{QStringLiteral("2 photo-2.jpg analysed")});
    }

    // The last run ended without ending its batch: start-up marks it ended unexpectedly and
    // offers it with its photos that were never analysed. Declining keeps them as not sent,
    // after the batch's outcomes; a batch that still has such photos is offered again at the
    // next start.
    void startUpAfterAnUnexpectedEnd_data() {
        QTest::addColumn<int>("pendingPhotos");
        QTest::addColumn<bool>("declined");
        QTest::addColumn<bool>("offeredAgain");
        QTest::newRow("declined") << 2 << true << false;
        QTest::newRow("not answered") << 2 << false << true;
        QTest::newRow("nothing pending") << 0 << false << false;
    }
    void startUpAfterAnUnexpectedEnd() {
        QFETCH(int, pendingPhotos);
        QFETCH(bool, declined);
        QFETCH(bool, offeredAgain);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-3600);
        qint64 endedId = 0;
        qint64 leftOpenId = 0;
        {
            BatchRecord record(dir.path());
            record.open();
            endedId = record.startBatch(QStringLiteral("/earlier"), sardine, start.addSecs(-600));
            record.endBatch(endedId, start.addSecs(-300));
            leftOpenId = record.startBatch(QStringLiteral("/photos"), sardine, start);
            // Two photos analysed; the others arrived in between and were never sent.
            const int arrivals = 2 + pendingPhotos;
            for (int n = 1; n <= arrivals; ++n)
                record.recordArrival(leftOpenId, arrivalOf(n));
            record.recordOutcome(leftOpenId, analysedOf(arrivals, 1));
            record.recordOutcome(leftOpenId, analysedOf(1, 2));
        }
        installPreferencesIn(dir.path());

        const QString reason = QStringLiteral("Not sent: the batch was not resumed.");
        {
            RecordKeeper keeper;
            keeper.openAtStartUp();
            QVERIFY2(keeper.isKept(), qPrintable(keeper.failure()));
            QVERIFY(keeper.interruptedBatch());
            QCOMPARE(keeper.interruptedBatch()->summary.id, leftOpenId);
            QCOMPARE(keeper.interruptedBatch()->pending, qint64(pendingPhotos));

            const std::optional<BatchSummary> leftOpen = keeper.store()->batch(leftOpenId);
            QVERIFY(leftOpen && leftOpen->endedUnexpectedly);
            QVERIFY2(BatchTexts::period(*leftOpen).endsWith(QStringLiteral("ended unexpectedly")),
                     qPrintable(BatchTexts::period(*leftOpen)));
            const std::optional<BatchSummary> ended = keeper.store()->batch(endedId);
            QVERIFY(ended && !ended->endedUnexpectedly);
            QVERIFY(!BatchTexts::period(*ended).endsWith(QStringLiteral("ended unexpectedly")));

            if (declined) {
                keeper.closePending(leftOpenId, reason);
                QVERIFY(keeper.waitUntilWritten(10s));
                QStringList expected{
                    QStringLiteral("1 photo-%1.jpg analysed").arg(2 + pendingPhotos),
                    QStringLiteral("2 photo-1.jpg analysed")};
                // In the order they arrived, after the outcomes the batch had.
                for (int n = 2; n < 2 + pendingPhotos; ++n)
                    expected << QStringLiteral("%1 photo-%2.jpg unsent").arg(n + 1).arg(n);
                const QList<RecordedOutcome> outcomes =
                    byFinalPlace(keeper.store()->outcomes(leftOpenId));
                QCOMPARE(lines(outcomes), expected);
                for (const RecordedOutcome& outcome : outcomes) {
                    if (outcome.kind == QStringLiteral("unsent"))
                        QCOMPARE(outcome.reason, reason);
                }
                const BatchTotals totals = keeper.store()->batchTotals(leftOpenId);
                QCOMPARE(totals.pending, qint64(0));
                QCOMPARE(totals.failures, qint64(pendingPhotos));
            }
        }

        RecordKeeper nextRun;
        nextRun.openAtStartUp();
        QVERIFY2(nextRun.isKept(), qPrintable(nextRun.failure()));
        QCOMPARE(bool(nextRun.interruptedBatch()), offeredAgain);
        if (offeredAgain) {
            QCOMPARE(nextRun.interruptedBatch()->summary.id, leftOpenId);
            QCOMPARE(nextRun.interruptedBatch()->pending, qint64(pendingPhotos));
            QVERIFY(nextRun.interruptedBatch()->summary.endedUnexpectedly);
        }
    }
};

QTEST_MAIN(TestRecordKeeper)
#include "test_record_keeper.moc"
