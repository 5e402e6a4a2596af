/*
 * Keeps a record of photo batches and each photo's outcome in one SQLite file inside a folder,
 * with each outcome's picture kept as its own file in a pictures subfolder, named by the outcome's
 * row id. open() must succeed before anything else: it sets up the connection, and a writer also
 * switches to write-ahead logging, migrates the schema, makes the picture folder and removes
 * picture files that no row names. Every public operation then goes through guarded(), which
 * throws the stored failure text until open() has succeeded, and writes run inside
 * inTransaction(), which rolls back on any exception. Picture files are written before their row's
 * commit and deleted only after the commit that drops their rows, so a stop in between leaves
 * orphan files at worst, never rows that point at missing files through a failed write. A reader
 * only opens an existing file and requires the latest schema instead of migrating it.
 */
#include "record/batch_record.h"

#include "core/system_error_text.h"
#include "record/record_schema.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlQuery>
#include <QVariant>

#include <cerrno>
#include <type_traits>

namespace {

const QString databaseFileName = QStringLiteral("record.sqlite");
const QString pictureFolderName = QStringLiteral("pictures");

// Each BatchRecord gets its own Qt connection name from a process-wide atomic counter, so several
// records can be open at once without sharing one registered QSqlDatabase connection; relaxed
// ordering is enough because only uniqueness matters.
QString uniqueConnectionName() {
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("zelbrin-record-%1").arg(counter.fetchAndAddRelaxed(1));
}

// Times are stored as milliseconds since the epoch; an invalid QDateTime, such as a
// default-constructed one, is replaced by the current UTC time, so a stored stamp is never null.
qint64 toStored(const QDateTime& at) {
    return (at.isValid() ? at : QDateTime::currentDateTimeUtc()).toMSecsSinceEpoch();
}

// A NULL column reads back as an invalid QDateTime; otherwise the milliseconds are read as UTC,
// the reverse of toStored.
QDateTime fromStored(const QVariant& value) {
    return value.isNull() ? QDateTime()
                          : QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC);
}

// An empty optional binds as a typed LongLong NULL, so the column gets SQL NULL rather than 0, and
// optionalFrom turns it back into an empty optional.
QVariant optionalValue(const std::optional<qint64>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::LongLong));
}

std::optional<qint64> optionalFrom(const QVariant& value) {
    return value.isNull() ? std::nullopt : std::optional<qint64>(value.toLongLong());
}

// The picture's own format, so the file opens by its name; the screen decodes by content.
QString pictureSuffix(const QByteArray& bytes) {
    // Only the leading bytes are looked at; WebP needs a second check at offset 8 because the RIFF
    // tag alone is shared by other container formats. Anything not recognised gets the suffix img.
    if (bytes.startsWith("\x89PNG"))
        return QStringLiteral("png");
    if (bytes.startsWith("\xff\xd8\xff"))
        return QStringLiteral("jpg");
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("webp");
    return QStringLiteral("img");
}

// The kinds that count as analysed, as SQL literals.
QString analysedKinds() {
    // Produces a parenthesised list for an IN clause; the kind names are pasted into the SQL
    // verbatim, so they must not contain a single quote.
    return QStringLiteral("('%1', '%2')")
        .arg(QLatin1String(RecordedKind::analysed), QLatin1String(RecordedKind::nothingDetected));
}

// The kinds that are no failure although nothing was analysed: still to come, or needing no
// analysis of their own.
QString notYetOrSkippedKinds() {
    // These kinds are left out of both the analysed and the failure sums, so a batch still running
    // or full of duplicates shows no failures.
    return QStringLiteral("('%1', '%2', '%3')")
        .arg(QLatin1String(RecordedKind::pending), QLatin1String(RecordedKind::duplicate),
             QLatin1String(RecordedKind::replaced));
}

// The sums of a batch's outcomes `o`, as six columns (analysed, failures, pending, items, good,
// bad).
QString totalsColumns() {
    // Every kind outside the analysed list and the not-yet-or-skipped list counts as a failure, so
    // a kind written by closePending such as unsent is a failure without being named here.
    const QString analysed = QStringLiteral("o.outcome_kind IN ") + analysedKinds();
    const QString failure = QStringLiteral("o.outcome_kind NOT IN %1 AND o.outcome_kind NOT IN %2")
                                .arg(analysedKinds(), notYetOrSkippedKinds());
    const QString pending =
        QStringLiteral("o.outcome_kind = '%1'").arg(QLatin1String(RecordedKind::pending));
    // In SQLite a comparison is 0 or 1, so summing it counts rows; CASE without ELSE yields NULL
    // for rows not analysed, which sum ignores; coalesce turns the NULL of an empty group into 0.
    // A LEFT JOIN row with no outcome has a NULL kind, which matches none of the three tests.
    // Example: analysed with detected 3, nothing-detected with detected 0, one pending and one
    // unsent give 2, 1, 1, 3. The column order must match totalsAt.
    return QStringLiteral("coalesce(sum(%1), 0), coalesce(sum(%2), 0), coalesce(sum(%3), 0), "
                          "coalesce(sum(CASE WHEN %1 THEN o.detected END), 0), "
                          "coalesce(sum(CASE WHEN %1 THEN o.good END), 0), "
                          "coalesce(sum(CASE WHEN %1 THEN o.bad END), 0)")
        .arg(analysed, failure, pending);
}

// Reads the six sums starting at column `first`: summaryAt passes 9, after the batch columns, and
// batchTotals passes 0.
BatchTotals totalsAt(const QSqlQuery& query, int first) {
    BatchTotals totals;
    totals.photosAnalysed = query.value(first).toLongLong();
    totals.failures = query.value(first + 1).toLongLong();
    totals.pending = query.value(first + 2).toLongLong();
    totals.items = query.value(first + 3).toLongLong();
    totals.good = query.value(first + 4).toLongLong();
    totals.bad = query.value(first + 5).toLongLong();
    return totals;
}

// The batches chosen by `choice` (a clause over batches) with their totals, newest first.
QString summariesSql(const QString& choice) {
    // The chosen CTE applies the caller's clause to batches before the join, so a LIMIT counts
    // batches and not joined outcome rows; GROUP BY folds each batch's outcomes into its sums, and
    // the ordering is repeated because the join does not keep the CTE's order.
    return QStringLiteral("WITH chosen AS (SELECT * FROM batches %1) "
                          "SELECT chosen.id, chosen.started_at, chosen.ended_at, chosen.folder, "
                          "chosen.category, chosen.part, chosen.ml_model, chosen.fish_name, "
                          "chosen.ended_unexpectedly, %2 "
                          "FROM chosen LEFT JOIN outcomes o ON o.batch_id = chosen.id "
                          "GROUP BY chosen.id "
                          "ORDER BY chosen.started_at DESC, chosen.id DESC")
        .arg(choice, totalsColumns());
}

// Indexes follow summariesSql's select list: 0 to 8 are the batch's own columns, the sums start at
// 9.
BatchSummary summaryAt(const QSqlQuery& query) {
    BatchSummary summary;
    summary.id = query.value(0).toLongLong();
    summary.startedAt = fromStored(query.value(1));
    summary.endedAt = fromStored(query.value(2));
    summary.folder = query.value(3).toString();
    summary.model = {query.value(4).toString(), query.value(5).toString(),
                     query.value(6).toString(), query.value(7).toString()};
    summary.endedUnexpectedly = query.value(8).toBool();
    summary.totals = totalsAt(query, 9);
    return summary;
}

// The batches whose last activity is before :cutoff.
const QString oldBatches = QStringLiteral(
    "SELECT id FROM batches WHERE coalesce(ended_at, (SELECT max(recorded_at) FROM outcomes o "
    "WHERE o.batch_id = batches.id), started_at) < :cutoff");

// run and prepare turn a failed statement into an AppError carrying the action text, and that
// exception is what makes inTransaction roll back.
void run(QSqlQuery& query, const QString& doing) {
    if (!query.exec())
        throw RecordSchema::failure(doing, query.lastError());
}

void prepare(QSqlQuery& query, const QString& sql, const QString& doing) {
    if (!query.prepare(sql))
        throw RecordSchema::failure(doing, query.lastError());
}

} // namespace

// The record starts unusable: m_kept is false and m_failure holds the text ensureKept throws until
// open() succeeds.
BatchRecord::BatchRecord(QString folder, Access access)
    : m_folder(std::move(folder))
    , m_access(access)
    , m_connectionName(uniqueConnectionName())
    , m_failure(QStringLiteral("The batch record has not been opened.")) {}

// Closing here also unregisters the connection name from Qt's global list of connections.
BatchRecord::~BatchRecord() {
    close();
}

QString BatchRecord::databasePath() const {
    return QDir(m_folder).filePath(databaseFileName);
}

QString BatchRecord::pictureFolder() const {
    return QDir(m_folder).filePath(pictureFolderName);
}

// Calling open() again first drops any earlier connection; m_kept is cleared at once so that a
// failed reopen leaves the record refusing every call.
void BatchRecord::open() {
    close();
    m_kept = false;
    const bool writer = m_access == Access::Writer;
    try {
        // Only a writer makes the folder; a reader fails early when the file is absent instead of
        // letting SQLite create an empty database.
        if (writer && !QDir().mkpath(m_folder))
            throw AppError(
                QStringLiteral("The batch record cannot be kept in %1: the folder cannot be made.")
                    .arg(QDir::toNativeSeparators(m_folder)));
        if (!writer && !QFileInfo::exists(databasePath()))
            throw AppError(QStringLiteral("The batch record has not been made yet."));
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        m_db.setDatabaseName(databasePath());
        const QString opening =
            QStringLiteral("open %1").arg(QDir::toNativeSeparators(databasePath()));
        if (!m_db.open())
            throw RecordSchema::failure(opening, m_db.lastError());
        // Another writer (the program's own, or another program) holds the lock for a moment:
        // the writer, on its own thread, waits for it; a reader never waits long.
        RecordSchema::exec(m_db,
                           writer ? QStringLiteral("PRAGMA busy_timeout = 10000")
                                  : QStringLiteral("PRAGMA busy_timeout = 100"),
                           opening);
        // SQLite leaves foreign-key enforcement off on each new connection, so every open turns it
        // on.
        RecordSchema::exec(m_db, QStringLiteral("PRAGMA foreign_keys = ON"), opening);
        // A reader stops here: it changes no journal mode, migrates nothing and does not touch the
        // picture folder.
        if (!writer) {
            RecordSchema::requireLatest(m_db);
            m_kept = true;
            m_failure.clear();
            return;
        }
        // Write-ahead logging: a commit appends to the log instead of rewriting pages, a stop
        // at any moment leaves the last committed state, and readers never wait for writers.
        QSqlQuery journal(m_db);
        if (!journal.exec(QStringLiteral("PRAGMA journal_mode = WAL")))
            throw RecordSchema::failure(opening, journal.lastError());
        if (!journal.next() || journal.value(0).toString() != QLatin1String("wal"))
            throw AppError(QStringLiteral("The batch record cannot %1: it does not take a "
                                          "write-ahead log.")
                               .arg(opening));
        journal.finish();
        // NORMAL: in WAL mode a commit survives the program's crash and the file stays sound
        // after a power cut; only the last commits before a power cut may be lost, and the
        // photos they were about are found again in the folder when the batch is resumed.
        RecordSchema::exec(m_db, QStringLiteral("PRAGMA synchronous = NORMAL"), opening);
        // The schema is brought up to date before the sweep, so the list of owned picture names is
        // read from current tables.
        RecordSchema::migrate(m_db, pictureFolder());
        if (!QDir().mkpath(pictureFolder()))
            throw AppError(QStringLiteral("The batch record cannot keep pictures in %1: the "
                                          "folder cannot be made.")
                               .arg(QDir::toNativeSeparators(pictureFolder())));
        sweepOrphanPictures();
        m_kept = true;
        m_failure.clear();
    } catch (const AppError& error) {
        close();
        m_failure = error.description();
        throw;
    }
}

void BatchRecord::close() {
    // Makes close() harmless before any open() and when called twice, as the destructor and open()
    // both do.
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    m_db.close();
    // The member handle is let go before removeDatabase, because Qt warns about and keeps a
    // connection that is still referenced.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

void BatchRecord::ensureKept() const {
    if (!m_kept)
        throw AppError(m_failure);
}

// Every public operation passes through here, so none touches m_db while the record is not kept.
template <typename Body>
auto BatchRecord::guarded(Body&& body) -> decltype(body()) {
    ensureKept();
    return body();
}

template <typename Body>
auto BatchRecord::inTransaction(const QString& doing, Body&& body) -> decltype(body()) {
    return guarded([&]() -> decltype(body()) {
        begin(doing);
        try {
            // The void case has no result to keep; otherwise the result is held while the commit
            // runs and is returned only after it succeeds.
            if constexpr (std::is_void_v<decltype(body())>) {
                body();
                // Commit sits inside the try, so a failed COMMIT is also rolled back before the
                // error goes on. A failed BEGIN throws before the try and needs no rollback.
                commit(doing);
            } else {
                auto result = body();
                commit(doing);
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    });
}

// By statements rather than QSqlDatabase::transaction(), whose errors lose SQLite's code.
void BatchRecord::begin(const QString& doing) {
    // IMMEDIATE takes the write lock at the start, so waiting on another writer happens under
    // busy_timeout here rather than as a failure partway through the transaction.
    RecordSchema::exec(m_db, QStringLiteral("BEGIN IMMEDIATE"), doing);
}

void BatchRecord::commit(const QString& doing) {
    RecordSchema::exec(m_db, QStringLiteral("COMMIT"), doing);
}

void BatchRecord::rollback() {
    // The result is ignored: this runs while another exception is on its way out, and that
    // exception is the reason reported.
    QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
}

namespace {

// SQLite keeps UTF-8: a lone surrogate (how a file name's bytes that are not UTF-8 reach us)
// would be joined with the character after it and garble the name. Stored as U+FFFD, which is
// how the screens show such a byte anyway.
QString storable(const QString& text) {
    // Proper surrogate pairs are kept by stepping over their low half; any unpaired surrogate
    // becomes U+FFFD. Example: a, a lone high surrogate, b becomes a, U+FFFD, b, while a correct
    // pair is left as it is.
    QString kept = text;
    for (qsizetype at = 0; at < kept.size(); ++at) {
        const QChar unit = kept.at(at);
        if (unit.isHighSurrogate() && at + 1 < kept.size() && kept.at(at + 1).isLowSurrogate()) {
            ++at;
            continue;
        }
        if (unit.isSurrogate())
            kept[at] = QChar::ReplacementCharacter;
    }
    return kept;
}

} // namespace

// Returns the new batch's row id from lastInsertId; the folder passes through storable, and
// coalesce turns each null model text into an empty string.
qint64 BatchRecord::startBatch(const QString& folder, const ModelSelection& model,
                               const QDateTime& startedAt) {
    const QString doing = QStringLiteral("start a batch");
    return inTransaction(doing, [&] {
        QSqlQuery query(m_db);
        prepare(query,
                QStringLiteral("INSERT INTO batches(started_at, folder, category, part, "
                               "ml_model, fish_name) VALUES (?, coalesce(?, ''), coalesce(?, ''), "
                               "coalesce(?, ''), coalesce(?, ''), coalesce(?, ''))"),
                doing);
        query.addBindValue(toStored(startedAt));
        query.addBindValue(storable(folder));
        query.addBindValue(model.category);
        query.addBindValue(model.part);
        query.addBindValue(model.mlModel);
        query.addBindValue(model.fishName);
        run(query, doing);
        return query.lastInsertId().toLongLong();
    });
}

// An id with no batch row updates nothing and raises no error.
void BatchRecord::endBatch(qint64 batchId, const QDateTime& endedAt) {
    const QString doing = QStringLiteral("end a batch");
    inTransaction(doing, [&] {
        QSqlQuery query(m_db);
        prepare(query, QStringLiteral("UPDATE batches SET ended_at = ? WHERE id = ?"), doing);
        query.addBindValue(toStored(endedAt));
        query.addBindValue(batchId);
        run(query, doing);
    });
}

namespace {

// A negative stamp, the -1 that outcomeAt and fileStamps use for an unknown size or time, binds as
// NULL.
QVariant optionalStamp(qint64 value) {
    return value >= 0 ? QVariant(value) : QVariant(QMetaType(QMetaType::LongLong));
}

// An empty hash binds as NULL, and an equality test against NULL is never true, so such a row
// never matches in analysedWithContent.
QVariant optionalBytes(const QByteArray& bytes) {
    return bytes.isEmpty() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(bytes);
}

} // namespace

// The row starts as pending with no reason, species or counts; OR IGNORE drops a row that would
// break a table constraint without raising an error and leaves the existing row as it was.
void BatchRecord::recordArrival(qint64 batchId, const RecordedOutcome& outcome) {
    const QString doing = QStringLiteral("note a photo's arrival");
    inTransaction(doing, [&] {
        QSqlQuery insert(m_db);
        prepare(insert,
                QStringLiteral("INSERT OR IGNORE INTO outcomes(batch_id, recorded_at, "
                               "relative_path, outcome_kind, arrival, file_size, "
                               "file_modified_at) VALUES (?, ?, coalesce(?, ''), ?, ?, ?, ?)"),
                doing);
        insert.addBindValue(batchId);
        insert.addBindValue(toStored(outcome.recordedAt));
        insert.addBindValue(storable(outcome.relativePath));
        insert.addBindValue(QLatin1String(RecordedKind::pending));
        insert.addBindValue(outcome.arrival);
        insert.addBindValue(optionalStamp(outcome.file.size));
        insert.addBindValue(optionalStamp(outcome.file.modifiedAt));
        run(insert, doing);
    });
}

// Named by the row and written before the commit: a stop in between leaves a file (maybe
// partly written) that no row owns, which the next open() removes. So it is written in place,
// with no temporary file and no flush to the disk.
QString BatchRecord::writePicture(qint64 id, const QByteArray& picture) {
    // Named by the row's id and the detected format, for example row 42 holding a PNG becomes
    // 42.png; Truncate overwrites an orphan left under the same name.
    const QString name = QStringLiteral("%1.%2").arg(id).arg(pictureSuffix(picture));
    const QString path = QDir(pictureFolder()).filePath(name);
    QFile file(path);
    // Unbuffered: a failed write leaves the system's error number for the reason.
    errno = 0;
    const bool wrote =
        file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) &&
        file.write(picture) == picture.size();
    // The reason is read before close(), which could change errno.
    const QString reason = fileErrorText(file, errno);
    file.close();
    if (!wrote) {
        // Removes a partly written file so the failed picture leaves nothing behind.
        QFile::remove(path);
        throw AppError(QStringLiteral("The batch record cannot keep the picture %1: %2.")
                           .arg(QDir::toNativeSeparators(path), reason));
    }
    return name;
}

// Not built on inTransaction because its catch must also delete the picture file written during
// the transaction. A row noted by recordArrival with the same batch and arrival number is updated
// in place; otherwise a new row is inserted.
qint64 BatchRecord::recordOutcome(qint64 batchId, const RecordedOutcome& outcome) {
    const QString doing = QStringLiteral("record an outcome");
    // coalesce: a null QString binds as NULL, and the texts are never NULL in the file.
    return guarded([&] {
        begin(doing);
        QString written;
        try {
            qint64 id = 0;
            // An arrival of 0 or less means no arrival row exists, so the outcome is always
            // inserted.
            if (outcome.arrival > 0) {
                QSqlQuery find(m_db);
                prepare(
                    find,
                    QStringLiteral("SELECT id FROM outcomes WHERE batch_id = ? AND arrival = ?"),
                    doing);
                find.addBindValue(batchId);
                find.addBindValue(outcome.arrival);
                run(find, doing);
                if (find.next())
                    id = find.value(0).toLongLong();
            }
            // In the UPDATE, coalesce with the column keeps the size and time noted at arrival
            // when the new value is NULL; every other column, including sha256, is overwritten.
            QSqlQuery write(m_db);
            prepare(write,
                    id != 0
                        ? QStringLiteral("UPDATE outcomes SET batch_id = ?, recorded_at = ?, "
                                         "relative_path = coalesce(?, ''), outcome_kind = "
                                         "coalesce(?, ''), reason = coalesce(?, ''), species = "
                                         "coalesce(?, ''), detected = ?, good = ?, bad = ?, "
                                         "arrival = ?, final_order = ?, file_size = "
                                         "coalesce(?, file_size), file_modified_at = coalesce(?, "
                                         "file_modified_at), sha256 = ? WHERE id = ?")
                        : QStringLiteral("INSERT INTO outcomes(batch_id, recorded_at, "
                                         "relative_path, outcome_kind, reason, species, "
                                         "detected, good, bad, arrival, final_order, file_size, "
                                         "file_modified_at, sha256) VALUES (?, ?, coalesce(?, ''), "
                                         "coalesce(?, ''), coalesce(?, ''), coalesce(?, ''), ?, ?, "
                                         "?, ?, ?, ?, ?, ?)"),
                    doing);
            // The binding order is the same for both statements; only the UPDATE takes the
            // trailing id.
            write.addBindValue(batchId);
            write.addBindValue(toStored(outcome.recordedAt));
            write.addBindValue(storable(outcome.relativePath));
            write.addBindValue(outcome.kind);
            write.addBindValue(outcome.reason);
            write.addBindValue(outcome.species);
            write.addBindValue(optionalValue(outcome.detected));
            write.addBindValue(optionalValue(outcome.good));
            write.addBindValue(optionalValue(outcome.bad));
            // An arrival or final order of 0 or less is stored as NULL, so it stays out of the
            // max() in counters and closePending, and outcomes() lists such a row among those
            // without a place.
            write.addBindValue(outcome.arrival > 0 ? QVariant(outcome.arrival)
                                                   : QVariant(QMetaType(QMetaType::LongLong)));
            write.addBindValue(outcome.finalOrder > 0 ? QVariant(outcome.finalOrder)
                                                      : QVariant(QMetaType(QMetaType::LongLong)));
            write.addBindValue(optionalStamp(outcome.file.size));
            write.addBindValue(optionalStamp(outcome.file.modifiedAt));
            write.addBindValue(optionalBytes(outcome.sha256));
            if (id != 0)
                write.addBindValue(id);
            run(write, doing);
            if (id == 0)
                id = write.lastInsertId().toLongLong();
            // The picture is written only once the row has an id to name it by, and before the
            // commit.
            if (!outcome.picture.isEmpty()) {
                const QString name = writePicture(id, outcome.picture);
                // Remembered so the catch below can delete the file if anything later fails.
                written = QDir(pictureFolder()).filePath(name);
                QSqlQuery update(m_db);
                prepare(update,
                        QStringLiteral("UPDATE outcomes SET picture_file = ?, picture_bytes = ? "
                                       "WHERE id = ?"),
                        doing);
                update.addBindValue(name);
                // picture_bytes feeds pictureBytes and the running sums that
                // prunePicturesInTransaction uses.
                update.addBindValue(outcome.picture.size());
                update.addBindValue(id);
                run(update, doing);
            }
            commit(doing);
            return id;
        } catch (...) {
            // After the rollback no row names the file, so it is removed too; a file left by a
            // failed removal is swept at the next open().
            rollback();
            if (!written.isEmpty())
                QFile::remove(written);
            throw;
        }
    });
}

// The detail passes through storable and coalesce; the kind is bound as given.
void BatchRecord::recordEvent(qint64 batchId, const QString& kind, const QString& detail,
                              const QDateTime& at) {
    const QString doing = QStringLiteral("note a batch's event");
    inTransaction(doing, [&] {
        QSqlQuery insert(m_db);
        prepare(insert,
                QStringLiteral("INSERT INTO batch_events(batch_id, at, kind, detail) "
                               "VALUES (?, ?, ?, coalesce(?, ''))"),
                doing);
        insert.addBindValue(batchId);
        insert.addBindValue(toStored(at));
        insert.addBindValue(kind);
        insert.addBindValue(storable(detail));
        run(insert, doing);
    });
}

// Batches with no end time, newest start first, ties broken by the larger id.
QList<qint64> BatchRecord::unfinishedBatches() {
    const QString doing = QStringLiteral("find the batches left open");
    return guarded([&] {
        QSqlQuery query(m_db);
        prepare(query,
                QStringLiteral("SELECT id FROM batches WHERE ended_at IS NULL "
                               "ORDER BY started_at DESC, id DESC"),
                doing);
        run(query, doing);
        QList<qint64> ids;
        while (query.next())
            ids.append(query.value(0).toLongLong());
        return ids;
    });
}

namespace {

// A batch's last activity, as stored: its latest arrival or outcome, its latest event, or its
// start, whichever is latest. Binds :id.
const QString lastActivitySql = QStringLiteral(
    "SELECT max(started_at, coalesce((SELECT max(recorded_at) FROM outcomes WHERE batch_id = "
    ":id), 0), coalesce((SELECT max(at) FROM batch_events WHERE batch_id = :id), 0)) "
    "FROM batches WHERE id = :id");

} // namespace

// The end time is set to the batch's last activity from lastActivitySql, not to now. Example:
// started at 1000, latest outcome at 5000, latest event at 3000 gives ended_at 5000; the
// two-argument max is SQLite's scalar max, and coalesce gives 0 when there are no outcomes or
// events.
void BatchRecord::markEndedUnexpectedly(qint64 batchId) {
    const QString doing = QStringLiteral("mark a batch as ended unexpectedly");
    inTransaction(doing, [&] {
        QSqlQuery update(m_db);
        prepare(update,
                QStringLiteral("UPDATE batches SET ended_unexpectedly = 1, ended_at = (%1) "
                               "WHERE id = :id")
                    .arg(lastActivitySql),
                doing);
        // The single named value serves every :id in the pasted subquery as well as the WHERE
        // clause.
        update.bindValue(QStringLiteral(":id"), batchId);
        run(update, doing);
    });
}

// Only a batch both marked as ended unexpectedly and still holding a pending row qualifies; among
// several, the newest start wins.
std::optional<qint64> BatchRecord::newestInterruptedWithPending() {
    const QString doing = QStringLiteral("find a batch that ended unexpectedly");
    return guarded([&]() -> std::optional<qint64> {
        QSqlQuery query(m_db);
        prepare(query,
                QStringLiteral("SELECT id FROM batches b WHERE ended_unexpectedly = 1 AND EXISTS "
                               "(SELECT 1 FROM outcomes o WHERE o.batch_id = b.id AND "
                               "o.outcome_kind = ?) ORDER BY started_at DESC, id DESC LIMIT 1"),
                doing);
        query.addBindValue(QLatin1String(RecordedKind::pending));
        run(query, doing);
        if (!query.next())
            return std::nullopt;
        return query.value(0).toLongLong();
    });
}

// Each pending row becomes unsent with the given reason and time, taking final orders after the
// batch's current highest, in arrival order. Example: a highest final order of 7 and three pending
// rows give them 8, 9 and 10.
void BatchRecord::closePending(qint64 batchId, const QString& reason, const QDateTime& at) {
    const QString doing = QStringLiteral("close a batch's pending photos");
    inTransaction(doing, [&] {
        QSqlQuery last(m_db);
        prepare(last,
                QStringLiteral("SELECT coalesce(max(final_order), 0) FROM outcomes WHERE "
                               "batch_id = ?"),
                doing);
        last.addBindValue(batchId);
        run(last, doing);
        qint64 finalOrder = last.next() ? last.value(0).toLongLong() : 0;
        // Each query is finished before the next runs, so no statement keeps reading while the
        // rows change.
        last.finish();
        QSqlQuery pending(m_db);
        prepare(pending,
                QStringLiteral("SELECT id FROM outcomes WHERE batch_id = ? AND outcome_kind = ? "
                               "ORDER BY arrival, id"),
                doing);
        pending.addBindValue(batchId);
        pending.addBindValue(QLatin1String(RecordedKind::pending));
        run(pending, doing);
        QList<qint64> ids;
        while (pending.next())
            ids.append(pending.value(0).toLongLong());
        pending.finish();
        QSqlQuery update(m_db);
        prepare(update,
                QStringLiteral("UPDATE outcomes SET outcome_kind = 'unsent', reason = ?, "
                               "recorded_at = ?, final_order = ? WHERE id = ?"),
                doing);
        // The prepared update is reused, with its four positional values rebound for every row.
        for (const qint64 id : ids) {
            update.bindValue(0, reason);
            update.bindValue(1, toStored(at));
            update.bindValue(2, ++finalOrder);
            update.bindValue(3, id);
            run(update, doing);
        }
    });
}

// Clearing ended_at makes the batch show up in unfinishedBatches again, and clearing the flag
// takes it out of newestInterruptedWithPending.
void BatchRecord::reopenBatch(qint64 batchId) {
    const QString doing = QStringLiteral("open a batch again");
    inTransaction(doing, [&] {
        QSqlQuery update(m_db);
        prepare(update,
                QStringLiteral("UPDATE batches SET ended_at = NULL, ended_unexpectedly = 0 "
                               "WHERE id = ?"),
                doing);
        update.addBindValue(batchId);
        run(update, doing);
    });
}

// An invalid QDateTime comes back when no batch has this id.
QDateTime BatchRecord::lastActivity(qint64 batchId) {
    const QString doing = QStringLiteral("read a batch's last activity");
    return guarded([&] {
        QSqlQuery query(m_db);
        prepare(query, lastActivitySql, doing);
        query.bindValue(QStringLiteral(":id"), batchId);
        run(query, doing);
        return query.next() ? fromStored(query.value(0)) : QDateTime();
    });
}

// Both counters are 0 for a batch without outcomes: an aggregate always yields one row, and
// coalesce turns its NULLs into 0.
BatchRecord::Counters BatchRecord::counters(qint64 batchId) {
    const QString doing = QStringLiteral("read a batch's counters");
    return guarded([&] {
        QSqlQuery query(m_db);
        prepare(query,
                QStringLiteral("SELECT coalesce(max(arrival), 0), coalesce(max(final_order), 0) "
                               "FROM outcomes WHERE batch_id = ?"),
                doing);
        query.addBindValue(batchId);
        run(query, doing);
        Counters counters;
        if (query.next()) {
            counters.lastArrival = query.value(0).toLongLong();
            counters.lastFinalOrder = query.value(1).toLongLong();
        }
        return counters;
    });
}

// An aggregate without GROUP BY always returns one row, with zeros for a batch without outcomes,
// so a missing row can only mean an error.
BatchTotals BatchRecord::batchTotals(qint64 batchId) {
    const QString doing = QStringLiteral("total a batch");
    return guarded([&] {
        QSqlQuery query(m_db);
        prepare(
            query,
            QStringLiteral("SELECT %1 FROM outcomes o WHERE o.batch_id = ?").arg(totalsColumns()),
            doing);
        query.addBindValue(batchId);
        run(query, doing);
        if (!query.next())
            throw RecordSchema::failure(doing, query.lastError());
        return totalsAt(query, 0);
    });
}

// The limit and offset act inside the chosen CTE, so paging counts batches, newest first.
QList<BatchSummary> BatchRecord::batches(int limit, int offset) {
    const QString doing = QStringLiteral("list the batches");
    return guarded([&] {
        QSqlQuery query(m_db);
        prepare(query,
                summariesSql(QStringLiteral(
                    "ORDER BY started_at DESC, id DESC LIMIT :limit OFFSET :offset")),
                doing);
        query.bindValue(QStringLiteral(":limit"), limit);
        query.bindValue(QStringLiteral(":offset"), offset);
        run(query, doing);
        QList<BatchSummary> list;
        while (query.next())
            list.append(summaryAt(query));
        return list;
    });
}

std::optional<BatchSummary> BatchRecord::batch(qint64 batchId) {
    const QString doing = QStringLiteral("read a batch");
    return guarded([&]() -> std::optional<BatchSummary> {
        QSqlQuery query(m_db);
        prepare(query, summariesSql(QStringLiteral("WHERE id = :id")), doing);
        query.bindValue(QStringLiteral(":id"), batchId);
        run(query, doing);
        if (!query.next())
            return std::nullopt;
        return summaryAt(query);
    });
}

namespace {

// The column order must match the indexes read in outcomeAt.
const QString outcomeColumns =
    QStringLiteral("id, recorded_at, relative_path, outcome_kind, reason, species, detected, "
                   "good, bad, picture_file, arrival, final_order, file_size, file_modified_at, "
                   "sha256");

// picturePath stays empty when the row has no picture file, as after pruning; a NULL size or time
// reads as -1.
RecordedOutcome outcomeAt(const QSqlQuery& query, const QDir& pictures) {
    RecordedOutcome outcome;
    outcome.id = query.value(0).toLongLong();
    outcome.recordedAt = fromStored(query.value(1));
    outcome.relativePath = query.value(2).toString();
    outcome.kind = query.value(3).toString();
    outcome.reason = query.value(4).toString();
    outcome.species = query.value(5).toString();
    outcome.detected = optionalFrom(query.value(6));
    outcome.good = optionalFrom(query.value(7));
    outcome.bad = optionalFrom(query.value(8));
    if (!query.value(9).isNull())
        outcome.picturePath = pictures.filePath(query.value(9).toString());
    outcome.arrival = query.value(10).toLongLong();
    outcome.finalOrder = query.value(11).toLongLong();
    outcome.file.size = query.value(12).isNull() ? -1 : query.value(12).toLongLong();
    outcome.file.modifiedAt = query.value(13).isNull() ? -1 : query.value(13).toLongLong();
    outcome.sha256 = query.value(14).toByteArray();
    return outcome;
}

} // namespace

QList<RecordedOutcome> BatchRecord::outcomes(qint64 batchId) {
    const QString doing = QStringLiteral("list a batch's outcomes");
    return guarded([&] {
        QSqlQuery query(m_db);
        // Photos still pending (a batch that ended unexpectedly) first, then the final outcomes
        // from the latest; rows kept before places were numbered by their id.
        prepare(query,
                QStringLiteral("SELECT %1 FROM outcomes WHERE batch_id = ? "
                               "ORDER BY final_order IS NOT NULL, final_order DESC, id DESC")
                    .arg(outcomeColumns),
                doing);
        query.addBindValue(batchId);
        run(query, doing);
        const QDir pictures(pictureFolder());
        QList<RecordedOutcome> list;
        while (query.next())
            list.append(outcomeAt(query, pictures));
        return list;
    });
}

// BETWEEN includes both ends; rows without a final order are never in range.
QList<RecordedOutcome> BatchRecord::outcomesByFinalOrder(qint64 batchId, qint64 first,
                                                         qint64 last) {
    const QString doing = QStringLiteral("list a batch's outcomes");
    return guarded([&] {
        QSqlQuery query(m_db);
        prepare(query,
                QStringLiteral("SELECT %1 FROM outcomes WHERE batch_id = ? AND final_order "
                               "BETWEEN ? AND ? ORDER BY final_order DESC")
                    .arg(outcomeColumns),
                doing);
        query.addBindValue(batchId);
        query.addBindValue(first);
        query.addBindValue(last);
        run(query, doing);
        const QDir pictures(pictureFolder());
        QList<RecordedOutcome> list;
        while (query.next())
            list.append(outcomeAt(query, pictures));
        return list;
    });
}

// Oldest arrival first, ties broken by id, the same order closePending uses to give out final
// orders.
QList<RecordedOutcome> BatchRecord::pendingOutcomes(qint64 batchId) {
    const QString doing = QStringLiteral("list a batch's pending photos");
    return guarded([&] {
        QSqlQuery query(m_db);
        prepare(query,
                QStringLiteral("SELECT %1 FROM outcomes WHERE batch_id = ? AND outcome_kind = ? "
                               "ORDER BY arrival, id")
                    .arg(outcomeColumns),
                doing);
        query.addBindValue(batchId);
        query.addBindValue(QLatin1String(RecordedKind::pending));
        run(query, doing);
        const QDir pictures(pictureFolder());
        QList<RecordedOutcome> list;
        while (query.next())
            list.append(outcomeAt(query, pictures));
        return list;
    });
}

// Keyed by relative path; rows are read by ascending id, so when one path has several rows the
// latest row's stamp replaces the earlier one in the hash.
QHash<QString, FileStamp> BatchRecord::fileStamps(qint64 batchId) {
    const QString doing = QStringLiteral("list a batch's photos");
    return guarded([&] {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        prepare(query,
                QStringLiteral("SELECT relative_path, file_size, file_modified_at FROM outcomes "
                               "WHERE batch_id = ? ORDER BY id"),
                doing);
        query.addBindValue(batchId);
        run(query, doing);
        QHash<QString, FileStamp> stamps;
        while (query.next()) {
            FileStamp stamp;
            stamp.size = query.value(1).isNull() ? -1 : query.value(1).toLongLong();
            stamp.modifiedAt = query.value(2).isNull() ? -1 : query.value(2).toLongLong();
            stamps.insert(query.value(0).toString(), stamp);
        }
        return stamps;
    });
}

// Both hash and size must match, and only among analysed kinds; the earliest such row's path is
// returned.
std::optional<QString> BatchRecord::analysedWithContent(qint64 batchId, qint64 size,
                                                        const QByteArray& sha256) {
    const QString doing = QStringLiteral("look for a photo of the same content");
    return guarded([&]() -> std::optional<QString> {
        QSqlQuery query(m_db);
        prepare(query,
                QStringLiteral("SELECT relative_path FROM outcomes WHERE batch_id = ? AND "
                               "sha256 = ? AND file_size = ? AND outcome_kind IN %1 "
                               "ORDER BY id LIMIT 1")
                    .arg(analysedKinds()),
                doing);
        query.addBindValue(batchId);
        query.addBindValue(sha256);
        query.addBindValue(size);
        run(query, doing);
        if (!query.next())
            return std::nullopt;
        return query.value(0).toString();
    });
}

std::optional<RecordedOutcome> BatchRecord::outcome(qint64 outcomeId) {
    const QString doing = QStringLiteral("read an outcome");
    return guarded([&]() -> std::optional<RecordedOutcome> {
        QSqlQuery query(m_db);
        prepare(query, QStringLiteral("SELECT %1 FROM outcomes WHERE id = ?").arg(outcomeColumns),
                doing);
        query.addBindValue(outcomeId);
        run(query, doing);
        if (!query.next())
            return std::nullopt;
        return outcomeAt(query, QDir(pictureFolder()));
    });
}

// Runs inside the caller's transaction. The picture names are collected first, then outcomes are
// deleted before their batches so that the enforced foreign keys hold at each step. Returns the
// number of batch rows deleted.
int BatchRecord::removeOldBatchesInTransaction(const QDateTime& cutoff,
                                               QStringList& droppedPictures) {
    const QString doing = QStringLiteral("remove old batches");
    const qint64 limit = toStored(cutoff);
    QSqlQuery pictures(m_db);
    prepare(pictures,
            QStringLiteral("SELECT picture_file FROM outcomes WHERE picture_file IS NOT NULL "
                           "AND batch_id IN (%1)")
                .arg(oldBatches),
            doing);
    pictures.bindValue(QStringLiteral(":cutoff"), limit);
    run(pictures, doing);
    while (pictures.next())
        droppedPictures.append(pictures.value(0).toString());
    pictures.finish();

    QSqlQuery outcomes(m_db);
    prepare(outcomes, QStringLiteral("DELETE FROM outcomes WHERE batch_id IN (%1)").arg(oldBatches),
            doing);
    outcomes.bindValue(QStringLiteral(":cutoff"), limit);
    run(outcomes, doing);
    QSqlQuery batches(m_db);
    prepare(batches, QStringLiteral("DELETE FROM batches WHERE id IN (%1)").arg(oldBatches), doing);
    batches.bindValue(QStringLiteral(":cutoff"), limit);
    run(batches, doing);
    return batches.numRowsAffected();
}

// Works across every batch. The running sum of picture_bytes goes from the newest id down, and the
// first id where it passes maxBytes is the cut. Example: ids 5, 4 and 3 holding 40, 30 and 50
// bytes with a limit of 100 give sums 40, 70 and 120, so ids 3 and below lose their pictures and
// 70 bytes remain. Returns 0 when everything fits.
int BatchRecord::prunePicturesInTransaction(qint64 maxBytes, QStringList& droppedPictures) {
    const QString doing = QStringLiteral("drop old pictures");
    // The newest outcome whose picture no longer fits once every newer one is kept; it and
    // every older picture go.
    QSqlQuery newest(m_db);
    prepare(newest,
            QStringLiteral("SELECT id FROM (SELECT id, sum(picture_bytes) OVER (ORDER BY id "
                           "DESC) AS kept FROM outcomes WHERE picture_file IS NOT NULL) "
                           "WHERE kept > ? ORDER BY id DESC LIMIT 1"),
            doing);
    newest.addBindValue(maxBytes);
    run(newest, doing);
    if (!newest.next())
        return 0;
    const qint64 from = newest.value(0).toLongLong();
    newest.finish();

    QSqlQuery pictures(m_db);
    prepare(pictures,
            QStringLiteral("SELECT picture_file FROM outcomes WHERE picture_file IS NOT NULL "
                           "AND id <= ?"),
            doing);
    pictures.addBindValue(from);
    run(pictures, doing);
    while (pictures.next())
        droppedPictures.append(pictures.value(0).toString());
    pictures.finish();

    QSqlQuery update(m_db);
    // picture_bytes is set to 0 along with the name, so the dropped pictures no longer count in
    // later sums.
    prepare(update,
            QStringLiteral("UPDATE outcomes SET picture_file = NULL, picture_bytes = 0 "
                           "WHERE picture_file IS NOT NULL AND id <= ?"),
            doing);
    update.addBindValue(from);
    run(update, doing);
    return update.numRowsAffected();
}

// Files are removed only after the transaction commits; if it throws, the exception skips the
// removal and the files stay with their rows.
int BatchRecord::removeBatchesOlderThan(const QDateTime& cutoff) {
    QStringList dropped;
    const int removed = inTransaction(QStringLiteral("remove old batches"), [&] {
        return removeOldBatchesInTransaction(cutoff, dropped);
    });
    removePictureFiles(dropped);
    return removed;
}

int BatchRecord::pruneToPictureBytes(qint64 maxBytes) {
    QStringList dropped;
    const int pruned = inTransaction(QStringLiteral("drop old pictures"),
                                     [&] { return prunePicturesInTransaction(maxBytes, dropped); });
    removePictureFiles(dropped);
    return pruned;
}

// Both steps share one transaction, so pruning measures what is left after old batches are gone;
// their counts are not used.
void BatchRecord::tidy(const QDateTime& cutoff, qint64 maxPictureBytes) {
    QStringList dropped;
    inTransaction(QStringLiteral("tidy up"), [&] {
        removeOldBatchesInTransaction(cutoff, dropped);
        prunePicturesInTransaction(maxPictureBytes, dropped);
    });
    removePictureFiles(dropped);
}

// The total over every batch's pictures still kept.
qint64 BatchRecord::pictureBytes() {
    const QString doing = QStringLiteral("measure the pictures");
    return guarded([&] {
        QSqlQuery query(m_db);
        prepare(query, QStringLiteral("SELECT coalesce(sum(picture_bytes), 0) FROM outcomes"),
                doing);
        run(query, doing);
        if (!query.next())
            throw RecordSchema::failure(doing, query.lastError());
        return query.value(0).toLongLong();
    });
}

// After the commit that dropped their rows: a file that cannot be removed now is an orphan,
// which the next open() removes.
void BatchRecord::removePictureFiles(const QStringList& names) const {
    // Failures to remove are ignored here; such a file is swept at the next open().
    const QDir pictures(pictureFolder());
    for (const QString& name : names)
        QFile::remove(pictures.filePath(name));
}

// Called from open() before the record is kept, so it uses m_db directly instead of going through
// guarded(). Any file in the picture folder, hidden ones included, that no row names is deleted,
// and a failed deletion is ignored.
void BatchRecord::sweepOrphanPictures() {
    QSqlQuery query(m_db);
    if (!query.exec(
            QStringLiteral("SELECT picture_file FROM outcomes WHERE picture_file IS NOT NULL")))
        throw RecordSchema::failure(QStringLiteral("list its pictures"), query.lastError());
    QSet<QString> owned;
    while (query.next())
        owned.insert(query.value(0).toString());
    QDir pictures(pictureFolder());
    const QStringList present =
        pictures.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : present) {
        if (!owned.contains(name))
            pictures.remove(name);
    }
}
