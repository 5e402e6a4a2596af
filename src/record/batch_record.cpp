#include "record/batch_record.h"

#include "record/record_schema.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QSqlQuery>
#include <QVariant>

#include <type_traits>

namespace {

const QString databaseFileName = QStringLiteral("record.sqlite");
const QString pictureFolderName = QStringLiteral("pictures");

QString uniqueConnectionName() {
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("zelbrin-record-%1").arg(counter.fetchAndAddRelaxed(1));
}

qint64 toStored(const QDateTime& at) {
    return (at.isValid() ? at : QDateTime::currentDateTimeUtc()).toMSecsSinceEpoch();
}

QDateTime fromStored(const QVariant& value) {
    return value.isNull() ? QDateTime()
                          : QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC);
}

QVariant optionalValue(const std::optional<qint64>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::LongLong));
}

std::optional<qint64> optionalFrom(const QVariant& value) {
    return value.isNull() ? std::nullopt : std::optional<qint64>(value.toLongLong());
}

// The picture's own format, so the file opens by its name; the screen decodes by content.
QString pictureSuffix(const QByteArray& bytes) {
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
    return QStringLiteral("('%1', '%2')")
        .arg(QLatin1String(RecordedKind::analysed), QLatin1String(RecordedKind::nothingDetected));
}

// The sums of a batch's outcomes `o`, as five columns (analysed, failures, items, good, bad).
QString totalsColumns() {
    const QString analysed = QStringLiteral("o.outcome_kind IN ") + analysedKinds();
    return QStringLiteral("coalesce(sum(%1), 0), coalesce(sum(NOT (%1)), 0), "
                          "coalesce(sum(CASE WHEN %1 THEN o.detected END), 0), "
                          "coalesce(sum(CASE WHEN %1 THEN o.good END), 0), "
                          "coalesce(sum(CASE WHEN %1 THEN o.bad END), 0)")
        .arg(analysed);
}

BatchTotals totalsAt(const QSqlQuery& query, int first) {
    BatchTotals totals;
    totals.photosAnalysed = query.value(first).toLongLong();
    totals.failures = query.value(first + 1).toLongLong();
    totals.items = query.value(first + 2).toLongLong();
    totals.good = query.value(first + 3).toLongLong();
    totals.bad = query.value(first + 4).toLongLong();
    return totals;
}

// The batches chosen by `choice` (a clause over batches) with their totals, newest first.
QString summariesSql(const QString& choice) {
    return QStringLiteral("WITH chosen AS (SELECT * FROM batches %1) "
                          "SELECT chosen.id, chosen.started_at, chosen.ended_at, chosen.folder, "
                          "chosen.category, chosen.part, chosen.ml_model, chosen.fish_name, %2 "
                          "FROM chosen LEFT JOIN outcomes o ON o.batch_id = chosen.id "
                          "GROUP BY chosen.id "
                          "ORDER BY chosen.started_at DESC, chosen.id DESC")
        .arg(choice, totalsColumns());
}

BatchSummary summaryAt(const QSqlQuery& query) {
    BatchSummary summary;
    summary.id = query.value(0).toLongLong();
    summary.startedAt = fromStored(query.value(1));
    summary.endedAt = fromStored(query.value(2));
    summary.folder = query.value(3).toString();
    summary.model = {query.value(4).toString(), query.value(5).toString(),
                     query.value(6).toString(), query.value(7).toString()};
    summary.totals = totalsAt(query, 8);
    return summary;
}

// The batches whose last activity is before :cutoff.
const QString oldBatches = QStringLiteral(
    "SELECT id FROM batches WHERE coalesce(ended_at, (SELECT max(recorded_at) FROM outcomes o "
    "WHERE o.batch_id = batches.id), started_at) < :cutoff");

void run(QSqlQuery& query, const QString& doing) {
    if (!query.exec())
        throw RecordSchema::failure(doing, query.lastError());
}

void prepare(QSqlQuery& query, const QString& sql, const QString& doing) {
    if (!query.prepare(sql))
        throw RecordSchema::failure(doing, query.lastError());
}

} // namespace

BatchRecord::BatchRecord(QString folder)
    : m_folder(std::move(folder))
    , m_connectionName(uniqueConnectionName())
    , m_failure(QStringLiteral("The batch record has not been opened.")) {}

BatchRecord::~BatchRecord() {
    close();
}

QString BatchRecord::databasePath() const {
    return QDir(m_folder).filePath(databaseFileName);
}

QString BatchRecord::pictureFolder() const {
    return QDir(m_folder).filePath(pictureFolderName);
}

void BatchRecord::open() {
    close();
    m_kept = false;
    try {
        if (!QDir().mkpath(m_folder))
            throw AppError(
                QStringLiteral("The batch record cannot be kept in %1: the folder cannot be made.")
                    .arg(QDir::toNativeSeparators(m_folder)));
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        m_db.setDatabaseName(databasePath());
        const QString opening =
            QStringLiteral("open %1").arg(QDir::toNativeSeparators(databasePath()));
        if (!m_db.open())
            throw RecordSchema::failure(opening, m_db.lastError());
        // Write-ahead logging: a commit appends to the log instead of rewriting pages, and a
        // stop at any moment leaves the last committed state.
        QSqlQuery journal(m_db);
        if (!journal.exec(QStringLiteral("PRAGMA journal_mode = WAL")))
            throw RecordSchema::failure(opening, journal.lastError());
        if (!journal.next() || journal.value(0).toString() != QLatin1String("wal"))
            throw AppError(QStringLiteral("The batch record cannot %1: it does not take a "
                                          "write-ahead log.")
                               .arg(opening));
        journal.finish();
        // NORMAL: in WAL mode a commit survives the program's crash and the file stays sound
        // after a power cut; only the last commits before a power cut may be lost. That is fine
        // for a history, and it spares the interface thread a disk flush per photo.
        RecordSchema::exec(m_db, QStringLiteral("PRAGMA synchronous = NORMAL"), opening);
        RecordSchema::exec(m_db, QStringLiteral("PRAGMA foreign_keys = ON"), opening);
        // Another copy of the program on the same file waits briefly rather than failing.
        RecordSchema::exec(m_db, QStringLiteral("PRAGMA busy_timeout = 250"), opening);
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
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

void BatchRecord::ensureKept() const {
    if (!m_kept)
        throw AppError(m_failure);
}

void BatchRecord::fail(const AppError& error) {
    m_kept = false;
    m_failure = error.description();
    throw error;
}

template <typename Body>
auto BatchRecord::guarded(Body&& body) -> decltype(body()) {
    ensureKept();
    try {
        return body();
    } catch (const AppError& error) {
        fail(error);
    }
}

template <typename Body>
auto BatchRecord::inTransaction(const QString& doing, Body&& body) -> decltype(body()) {
    return guarded([&]() -> decltype(body()) {
        begin(doing);
        try {
            if constexpr (std::is_void_v<decltype(body())>) {
                body();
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
    RecordSchema::exec(m_db, QStringLiteral("BEGIN IMMEDIATE"), doing);
}

void BatchRecord::commit(const QString& doing) {
    RecordSchema::exec(m_db, QStringLiteral("COMMIT"), doing);
}

void BatchRecord::rollback() {
    QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
}

namespace {

// SQLite keeps UTF-8: a lone surrogate (how a file name's bytes that are not UTF-8 reach us)
// would be joined with the character after it and garble the name. Stored as U+FFFD, which is
// how the screens show such a byte anyway.
QString storable(const QString& text) {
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

qint64 BatchRecord::recordOutcome(qint64 batchId, const RecordedOutcome& outcome) {
    const QString doing = QStringLiteral("record an outcome");
    // coalesce: a null QString binds as NULL, and the texts are never NULL in the file.
    return guarded([&] {
        begin(doing);
        QString written;
        try {
            QSqlQuery insert(m_db);
            prepare(
                insert,
                QStringLiteral("INSERT INTO outcomes(batch_id, recorded_at, relative_path, "
                               "outcome_kind, reason, species, detected, good, bad) "
                               "VALUES (?, ?, coalesce(?, ''), coalesce(?, ''), coalesce(?, ''), "
                               "coalesce(?, ''), ?, ?, ?)"),
                doing);
            insert.addBindValue(batchId);
            insert.addBindValue(toStored(outcome.recordedAt));
            insert.addBindValue(storable(outcome.relativePath));
            insert.addBindValue(outcome.kind);
            insert.addBindValue(outcome.reason);
            insert.addBindValue(outcome.species);
            insert.addBindValue(optionalValue(outcome.detected));
            insert.addBindValue(optionalValue(outcome.good));
            insert.addBindValue(optionalValue(outcome.bad));
            run(insert, doing);
            const qint64 id = insert.lastInsertId().toLongLong();
            if (!outcome.picture.isEmpty()) {
                // Named by the row, written before the commit: a stop in between leaves a file
                // (maybe partly written) that no row owns, which the next open() removes. So it
                // is written in place, with no temporary file and no flush to the disk: a 200 KB
                // picture took 4 ms through QSaveFile, which flushes, and takes 0.2 ms so.
                const QString name =
                    QStringLiteral("%1.%2").arg(id).arg(pictureSuffix(outcome.picture));
                const QString path = QDir(pictureFolder()).filePath(name);
                QFile file(path);
                written = path;
                const bool wrote = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                                   file.write(outcome.picture) == outcome.picture.size() &&
                                   file.flush();
                file.close();
                if (!wrote)
                    throw AppError(QStringLiteral("The batch record cannot keep the picture %1: "
                                                  "%2.")
                                       .arg(QDir::toNativeSeparators(path), file.errorString()));
                QSqlQuery update(m_db);
                prepare(update,
                        QStringLiteral("UPDATE outcomes SET picture_file = ?, picture_bytes = ? "
                                       "WHERE id = ?"),
                        doing);
                update.addBindValue(name);
                update.addBindValue(outcome.picture.size());
                update.addBindValue(id);
                run(update, doing);
            }
            commit(doing);
            return id;
        } catch (...) {
            rollback();
            if (!written.isEmpty())
                QFile::remove(written);
            throw;
        }
    });
}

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

const QString outcomeColumns =
    QStringLiteral("id, recorded_at, relative_path, outcome_kind, reason, species, detected, "
                   "good, bad, picture_file");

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
    return outcome;
}

} // namespace

QList<RecordedOutcome> BatchRecord::outcomes(qint64 batchId) {
    const QString doing = QStringLiteral("list a batch's outcomes");
    return guarded([&] {
        QSqlQuery query(m_db);
        prepare(query,
                QStringLiteral("SELECT %1 FROM outcomes WHERE batch_id = ? ORDER BY id DESC")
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
    prepare(update,
            QStringLiteral("UPDATE outcomes SET picture_file = NULL, picture_bytes = 0 "
                           "WHERE picture_file IS NOT NULL AND id <= ?"),
            doing);
    update.addBindValue(from);
    run(update, doing);
    return update.numRowsAffected();
}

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

void BatchRecord::tidy(const QDateTime& cutoff, qint64 maxPictureBytes) {
    QStringList dropped;
    inTransaction(QStringLiteral("tidy up"), [&] {
        removeOldBatchesInTransaction(cutoff, dropped);
        prunePicturesInTransaction(maxPictureBytes, dropped);
    });
    removePictureFiles(dropped);
}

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
    const QDir pictures(pictureFolder());
    for (const QString& name : names)
        QFile::remove(pictures.filePath(name));
}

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
