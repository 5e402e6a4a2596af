#pragma once

#include "core/errors.h"
#include "record/record_entries.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <optional>

// The record of every batch: which folder was watched with which model, and the final outcome
// of each of its photos. An SQLite file, record.sqlite, in the folder it is given (the
// application-data folder), with the annotated pictures as files in pictures/ beside it.
//
// Each call is one small transaction on the calling thread. Every failure throws AppError;
// after one the record is no longer kept (isKept() is false, lastFailure() says why) and every
// call throws that reason until open() succeeds again, so the photos' road can catch it once
// and go on without the record.
class BatchRecord {
public:
    explicit BatchRecord(QString folder);
    ~BatchRecord();
    BatchRecord(const BatchRecord&) = delete;
    BatchRecord& operator=(const BatchRecord&) = delete;

    // Opens the file, creating or migrating it, and removes picture files that no outcome
    // owns (left by a stop between writing a picture and committing its row). Throws AppError
    // when the file cannot be opened, is not a database, or cannot be brought up to date.
    void open();
    bool isKept() const { return m_kept; }
    // Why the record is not kept; empty while it is.
    const QString& lastFailure() const { return m_failure; }

    QString databasePath() const;
    QString pictureFolder() const;

    qint64 startBatch(const QString& folder, const ModelSelection& model,
                      const QDateTime& startedAt = QDateTime::currentDateTimeUtc());
    void endBatch(qint64 batchId, const QDateTime& endedAt = QDateTime::currentDateTimeUtc());
    // Keeps one final outcome with its picture, if any; returns its id. The picture file is
    // written before the row is committed and removed again when the commit fails.
    qint64 recordOutcome(qint64 batchId, const RecordedOutcome& outcome);

    BatchTotals batchTotals(qint64 batchId);
    // Newest first, with their totals.
    QList<BatchSummary> batches(int limit, int offset = 0);
    std::optional<BatchSummary> batch(qint64 batchId);
    // Newest first.
    QList<RecordedOutcome> outcomes(qint64 batchId);
    // One outcome by its id; nothing when there is none.
    std::optional<RecordedOutcome> outcome(qint64 outcomeId);

    // Removes the batches whose last activity (their end, else their latest outcome, else their
    // start) is before `cutoff`, with their outcomes and pictures. Returns how many went.
    int removeBatchesOlderThan(const QDateTime& cutoff);
    // Drops the oldest pictures (their outcomes stay) until the kept ones take at most
    // `maxBytes`. Returns how many were dropped.
    int pruneToPictureBytes(qint64 maxBytes);
    // Both of the above in one transaction, as start-up does with the settings' limits.
    void tidy(const QDateTime& cutoff, qint64 maxPictureBytes);
    // The bytes the kept pictures take.
    qint64 pictureBytes();

private:
    void ensureKept() const;
    [[noreturn]] void fail(const AppError& error);
    void close();
    void begin(const QString& doing);
    void commit(const QString& doing);
    void rollback();
    void removePictureFiles(const QStringList& names) const;
    void sweepOrphanPictures();
    int removeOldBatchesInTransaction(const QDateTime& cutoff, QStringList& droppedPictures);
    int prunePicturesInTransaction(qint64 maxBytes, QStringList& droppedPictures);

    template <typename Body>
    auto guarded(Body&& body) -> decltype(body());
    template <typename Body>
    auto inTransaction(const QString& doing, Body&& body) -> decltype(body());

    const QString m_folder;
    const QString m_connectionName;
    QSqlDatabase m_db;
    bool m_kept = false;
    QString m_failure;
};
