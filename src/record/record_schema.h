#pragma once

#include "core/errors.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

// The record's tables and their migrations. The schema version is PRAGMA user_version; each
// step takes the file from one version to the next in a transaction of its own, so an
// interrupted migration leaves the last complete version behind.
namespace RecordSchema {

// The version this program writes.
int latestVersion();

// Brings the open database to latestVersion(), creating the tables in an empty file. Throws
// AppError when a step fails or the file was written by a newer program.
void migrate(QSqlDatabase& db, const QString& pictureFolder);

// Throws AppError unless the open database is at latestVersion() (a reader never migrates).
void requireLatest(QSqlDatabase& db);

// Runs one statement that returns no rows; throws AppError describing `doing` on failure.
void exec(QSqlDatabase& db, const QString& sql, const QString& doing);

// The failure of a step of the record in plain words, with the driver's text after it.
AppError failure(const QString& doing, const QSqlError& error);

} // namespace RecordSchema
