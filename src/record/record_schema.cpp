#include "record/record_schema.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>

#include <functional>
#include <vector>

namespace {

using Step = std::function<void(QSqlDatabase& db, const QString& pictureFolder)>;

// Version 1: the batches and the outcomes of their photos. Times are milliseconds since the
// epoch (UTC), which sort and compare as numbers.
void createTables(QSqlDatabase& db, const QString&) {
    // picture_file holds a name relative to the picture folder; version 2 resolves it against that
    // folder.
    RecordSchema::exec(db, QStringLiteral(R"(
        CREATE TABLE batches(
            id INTEGER PRIMARY KEY,
            started_at INTEGER NOT NULL,
            ended_at INTEGER,
            folder TEXT NOT NULL,
            category TEXT NOT NULL,
            part TEXT NOT NULL,
            ml_model TEXT NOT NULL,
            fish_name TEXT NOT NULL))"),
                       QStringLiteral("create its tables"));
    RecordSchema::exec(db, QStringLiteral(R"(
        CREATE TABLE outcomes(
            id INTEGER PRIMARY KEY,
            batch_id INTEGER NOT NULL REFERENCES batches(id) ON DELETE CASCADE,
            recorded_at INTEGER NOT NULL,
            relative_path TEXT NOT NULL,
            outcome_kind TEXT NOT NULL,
            reason TEXT NOT NULL DEFAULT '',
            species TEXT NOT NULL DEFAULT '',
            detected INTEGER,
            good INTEGER,
            bad INTEGER,
            picture_file TEXT))"),
                       QStringLiteral("create its tables"));
    RecordSchema::exec(db,
                       QStringLiteral("CREATE INDEX outcomes_by_batch ON outcomes(batch_id, id)"),
                       QStringLiteral("create its tables"));
}

// Version 2: each picture's size, so the cap on pictures is kept without reading the folder.
// Pictures kept by version 1 are measured once here.
void addPictureSizes(QSqlDatabase& db, const QString& pictureFolder) {
    const QString doing = QStringLiteral("add the pictures' sizes");
    // NOT NULL DEFAULT 0 gives every existing row 0 at once, so rows without a picture need no
    // update and only rows with a picture file are measured below.
    RecordSchema::exec(
        db,
        QStringLiteral("ALTER TABLE outcomes ADD COLUMN picture_bytes INTEGER NOT NULL "
                       "DEFAULT 0"),
        doing);
    // Both queries use the same connection, so they run inside the transaction migrate() opened
    // for this step.
    QSqlQuery select(db);
    if (!select.exec(
            QStringLiteral("SELECT id, picture_file FROM outcomes WHERE picture_file IS NOT NULL")))
        throw RecordSchema::failure(doing, select.lastError());
    QSqlQuery update(db);
    update.prepare(QStringLiteral("UPDATE outcomes SET picture_bytes = ? WHERE id = ?"));
    const QDir folder(pictureFolder);
    while (select.next()) {
        const QFileInfo file(folder.filePath(select.value(1).toString()));
        // A picture file that is gone counts as 0 bytes instead of failing the migration.
        update.bindValue(0, file.isFile() ? file.size() : qint64(0));
        update.bindValue(1, select.value(0));
        if (!update.exec())
            throw RecordSchema::failure(doing, update.lastError());
    }
}

// Version 3: a journal of arrivals. A photo's row is written when it arrives ("pending") and
// completed with its final outcome, so a crash leaves the photos still to send. Each row gets
// its arrival number and its place among the final outcomes (both from 1 within a batch; older
// rows take their id's order), the file's size, time and SHA-256 as it was sent; a batch may
// have ended unexpectedly; the folder's loss and return are kept as the batch's events.
void addArrivalJournal(QSqlDatabase& db, const QString&) {
    const QString doing = QStringLiteral("add the journal of arrivals");
    // The statements run in this order: columns first, then the numbering that fills them, then
    // indexes over the filled columns. For a batch whose rows have ids 4, 7 and 9, both arrival
    // and final_order become 1, 2 and 3. The partial index on sha256 leaves out rows whose hash is
    // unknown.
    const QStringList statements{
        QStringLiteral("ALTER TABLE outcomes ADD COLUMN arrival INTEGER"),
        QStringLiteral("ALTER TABLE outcomes ADD COLUMN final_order INTEGER"),
        QStringLiteral("ALTER TABLE outcomes ADD COLUMN file_size INTEGER"),
        QStringLiteral("ALTER TABLE outcomes ADD COLUMN file_modified_at INTEGER"),
        QStringLiteral("ALTER TABLE outcomes ADD COLUMN sha256 BLOB"),
        QStringLiteral("ALTER TABLE batches ADD COLUMN ended_unexpectedly INTEGER NOT NULL "
                       "DEFAULT 0"),
        QStringLiteral("UPDATE outcomes SET arrival = numbered.n, final_order = numbered.n "
                       "FROM (SELECT id, row_number() OVER (PARTITION BY batch_id ORDER BY id) "
                       "AS n FROM outcomes) AS numbered WHERE outcomes.id = numbered.id"),
        QStringLiteral("CREATE UNIQUE INDEX outcomes_by_arrival ON outcomes(batch_id, arrival)"),
        QStringLiteral("CREATE INDEX outcomes_by_final_order ON outcomes(batch_id, final_order)"),
        QStringLiteral("CREATE INDEX outcomes_by_content ON outcomes(batch_id, sha256) "
                       "WHERE sha256 IS NOT NULL"),
        QStringLiteral(R"(
            CREATE TABLE batch_events(
                id INTEGER PRIMARY KEY,
                batch_id INTEGER NOT NULL REFERENCES batches(id) ON DELETE CASCADE,
                at INTEGER NOT NULL,
                kind TEXT NOT NULL,
                detail TEXT NOT NULL DEFAULT ''))"),
        QStringLiteral("CREATE INDEX batch_events_by_batch ON batch_events(batch_id, id)"),
    };
    // Any failing statement throws, and migrate() then rolls back the whole step, including the
    // columns already added.
    for (const QString& statement : statements)
        RecordSchema::exec(db, statement, doing);
}

// A step's index is the version it starts from: steps()[0] creates the tables in a version-0 file,
// steps()[1] takes version 1 to 2, and so on. New steps can only be appended, because a stored
// version counts the steps already applied.
const std::vector<Step>& steps() {
    static const std::vector<Step> all{createTables, addPictureSizes, addArrivalJournal};
    return all;
}

int userVersion(QSqlDatabase& db) {
    QSqlQuery query(db);
    // SQLite reports 0 for a file that has never set user_version, so a new empty file runs every
    // step.
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        throw RecordSchema::failure(QStringLiteral("read its version"), query.lastError());
    return query.value(0).toInt();
}

// SQLite's primary result codes that an operator can act on.
QString plainReason(const QSqlError& error) {
    bool ok = false;
    // SQLite's extended result codes keep the primary code in the low 8 bits; for example, an
    // extended I/O error of 266 masks to 10. A code that is not a number gives an empty reason, so
    // failure() shows only the driver's text.
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    if (!ok)
        return {};
    switch (code) {
    case 5: // SQLITE_BUSY
    case 6: // SQLITE_LOCKED
        return QStringLiteral("locked by another program");
    case 8: // SQLITE_READONLY
        return QStringLiteral("read-only");
    case 10: // SQLITE_IOERR
        return QStringLiteral("the disk failed to read or write it");
    case 11: // SQLITE_CORRUPT
        return QStringLiteral("the file is damaged");
    case 13: // SQLITE_FULL
        return QStringLiteral("disk full");
    case 14: // SQLITE_CANTOPEN
        return QStringLiteral("the file cannot be opened (a folder in its place, a missing "
                              "folder, or no permission)");
    case 26: // SQLITE_NOTADB
        return QStringLiteral("the file is not a database");
    default:
        return {};
    }
}

} // namespace

namespace RecordSchema {

// The latest version is the number of steps, currently 3.
int latestVersion() {
    return static_cast<int>(steps().size());
}

void migrate(QSqlDatabase& db, const QString& pictureFolder) {
    int version = userVersion(db);
    if (version > latestVersion())
        throw AppError(QStringLiteral("The batch record was written by a newer version of the "
                                      "program (schema %1; this one knows up to %2).")
                           .arg(version)
                           .arg(latestVersion()));
    // A file at version 1 runs steps()[1] and then steps()[2], committing each one separately. If
    // the second step fails, the file is left at version 2.
    for (; version < latestVersion(); ++version) {
        const QString doing = QStringLiteral("be brought to schema %1").arg(version + 1);
        // BEGIN IMMEDIATE takes the write lock before the step starts. If it fails, it throws
        // before the try block, so no rollback is attempted for a transaction that never began.
        exec(db, QStringLiteral("BEGIN IMMEDIATE"), doing);
        try {
            steps()[static_cast<std::size_t>(version)](db, pictureFolder);
            // The version is bumped inside the same transaction as the step, so a file never
            // records a step that was not applied.
            exec(db, QStringLiteral("PRAGMA user_version = %1").arg(version + 1), doing);
            exec(db, QStringLiteral("COMMIT"), doing);
        } catch (...) {
            // The rollback's own result is ignored so that the step's original error is the one
            // rethrown; this also covers a failed COMMIT.
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            throw;
        }
    }
}

// An older version gets a message that the file is still being upgraded, because a reader can
// succeed once the writer has migrated it.
void requireLatest(QSqlDatabase& db) {
    const int version = userVersion(db);
    if (version == latestVersion())
        return;
    throw AppError(version > latestVersion()
                       ? QStringLiteral("The batch record was written by a newer version of the "
                                        "program (schema %1; this one knows up to %2).")
                             .arg(version)
                             .arg(latestVersion())
                       : QStringLiteral("The batch record is being brought up to date."));
}

void exec(QSqlDatabase& db, const QString& sql, const QString& doing) {
    QSqlQuery query(db);
    if (!query.exec(sql))
        throw failure(doing, query.lastError());
}

// For example, doing "read its version" with a busy error gives "The batch record cannot read its
// version: locked by another program (driver text)."
AppError failure(const QString& doing, const QSqlError& error) {
    const QString reason = plainReason(error);
    const QString driver = error.text().trimmed();
    return AppError(
        QStringLiteral("The batch record cannot %1: %2.")
            .arg(doing, reason.isEmpty() ? driver : QStringLiteral("%1 (%2)").arg(reason, driver)));
}

} // namespace RecordSchema
