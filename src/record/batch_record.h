#pragma once

#include "core/errors.h"
#include "record/record_entries.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <optional>

// The record of every batch: which folder was watched with which model, the photos that
// arrived in it and the final outcome of each. An SQLite file, record.sqlite, in the folder it
// is given (the application-data folder), with the annotated pictures as files in pictures/
// beside it.
//
// Each call is one small transaction on the calling thread; a connection belongs to the
// thread that opened it. Every failure throws AppError naming its cause in plain words. A
// failed call changes nothing and leaves the record open: the next call tries again (a full
// disk that was freed, a lock another program let go). Only a failed open() leaves it closed.
class BatchRecord {
public:
    enum class Access {
        // Creates, migrates and tidies; waits long for another writer's lock.
        Writer,
        // Never migrates (a file of an older version is refused until the writer has brought
        // it up to date) and waits only briefly, so a reader on the interface thread never
        // stalls.
        Reader,
    };

    explicit BatchRecord(QString folder, Access access = Access::Writer);
    ~BatchRecord();
    BatchRecord(const BatchRecord&) = delete;
    BatchRecord& operator=(const BatchRecord&) = delete;

    // Opens the file, creating or migrating it, and removes picture files that no outcome
    // owns (left by a stop between writing a picture and committing its row). Throws AppError
    // when the file cannot be opened, is not a database, or cannot be brought up to date.
    void open();
    bool isKept() const { return m_kept; }
    // Why the record could not be opened; empty while it is open.
    const QString& lastFailure() const { return m_failure; }

    QString databasePath() const;
    QString pictureFolder() const;

    qint64 startBatch(const QString& folder, const ModelSelection& model,
                      const QDateTime& startedAt = QDateTime::currentDateTimeUtc());
    void endBatch(qint64 batchId, const QDateTime& endedAt = QDateTime::currentDateTimeUtc());
    // Keeps a photo's arrival as a pending row (once: a second call for its arrival number
    // changes nothing). `outcome` gives the arrival number, time, path and file stamp.
    void recordArrival(qint64 batchId, const RecordedOutcome& outcome);
    // Keeps one final outcome with its picture, if any; returns its row's id. An outcome with
    // an arrival number completes that arrival's row (made now when there is none). The
    // picture file is written before the row is committed and removed again when the commit
    // fails.
    qint64 recordOutcome(qint64 batchId, const RecordedOutcome& outcome);
    // One of RecordedEvent's kinds, with a detail in plain words.
    void recordEvent(qint64 batchId, const QString& kind, const QString& detail,
                     const QDateTime& at = QDateTime::currentDateTimeUtc());

    // Batches that were never ended, as the program leaves them when it ends unexpectedly,
    // newest first.
    QList<qint64> unfinishedBatches();
    // Marks a batch as ended unexpectedly, at its last activity.
    void markEndedUnexpectedly(qint64 batchId);
    // The newest batch that ended unexpectedly and still has pending photos.
    std::optional<qint64> newestInterruptedWithPending();
    // Gives the batch's pending photos their final outcome: not sent, for `reason`.
    void closePending(qint64 batchId, const QString& reason,
                      const QDateTime& at = QDateTime::currentDateTimeUtc());
    // Opens an ended batch again to go on with it.
    void reopenBatch(qint64 batchId);
    // When the batch last changed: its latest arrival, outcome or event, else its start.
    QDateTime lastActivity(qint64 batchId);
    // The highest arrival number and final place used in the batch (0 when none).
    struct Counters {
        qint64 lastArrival = 0;
        qint64 lastFinalOrder = 0;
    };
    Counters counters(qint64 batchId);
    // The batch's photos with no final outcome yet, in arrival order.
    QList<RecordedOutcome> pendingOutcomes(qint64 batchId);
    // Each photo path of the batch with its file as last seen.
    QHash<QString, FileStamp> fileStamps(qint64 batchId);
    // The path of a photo of the batch that was analysed (or found empty) with this content;
    // nothing when none was.
    std::optional<QString> analysedWithContent(qint64 batchId, qint64 size,
                                               const QByteArray& sha256);

    BatchTotals batchTotals(qint64 batchId);
    // Newest first, with their totals.
    QList<BatchSummary> batches(int limit, int offset = 0);
    std::optional<BatchSummary> batch(qint64 batchId);
    // The final outcomes, newest first (pending photos are left out).
    QList<RecordedOutcome> outcomes(qint64 batchId);
    // The final outcomes whose places are in [first, last], newest first.
    QList<RecordedOutcome> outcomesByFinalOrder(qint64 batchId, qint64 first, qint64 last);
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
    void close();
    void begin(const QString& doing);
    void commit(const QString& doing);
    void rollback();
    void removePictureFiles(const QStringList& names) const;
    void sweepOrphanPictures();
    int removeOldBatchesInTransaction(const QDateTime& cutoff, QStringList& droppedPictures);
    int prunePicturesInTransaction(qint64 maxBytes, QStringList& droppedPictures);
    QString writePicture(qint64 id, const QByteArray& picture);

    template <typename Body>
    auto guarded(Body&& body) -> decltype(body());
    template <typename Body>
    auto inTransaction(const QString& doing, Body&& body) -> decltype(body());

    const QString m_folder;
    const Access m_access;
    const QString m_connectionName;
    QSqlDatabase m_db;
    bool m_kept = false;
    QString m_failure;
};
