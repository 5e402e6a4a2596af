#pragma once

#include "core/controller_base.h"
#include "record/record_entries.h"
#include "record/record_writer.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

class BatchRecord;

// The batch record of this run, for the photos' road and the history screen.
//
// Writes never hold up the interface or the road: each is queued in memory and written in
// order on a thread of its own, which waits up to 10 s for another program's lock at each try. A
// write that fails stays queued, with the rest behind it, and is tried again at the next write
// and every `retryInterval`, so a full disk that is freed or a lock that is let go loses
// nothing. Up to `maxUnwritten` writes wait; beyond that new arrivals, outcomes and events are
// dropped and counted, so the screens can say that something is missing (a batch's start and
// end are still kept). Reads go through a second connection on the calling thread (SQLite's
// write-ahead log never makes a reader wait for a writer).
class RecordKeeper : public ControllerBase {
    Q_OBJECT
public:
    // A batch of this run, as the road knows it before (and whether or not) the record has it.
    using Handle = qint64;

    struct Options {
        std::chrono::milliseconds retryInterval{30000};
        int maxUnwritten = 10000;
        // Pictures of unwritten outcomes held in memory beyond this are let go (their outcome
        // is still written, without its picture).
        qint64 maxUnwrittenPictureBytes = 64LL * 1024 * 1024;
    };

    explicit RecordKeeper(QObject* parent = nullptr);
    RecordKeeper(Options options, QObject* parent = nullptr);
    // Writes what is still queued (for a few seconds at most), then stops its thread.
    ~RecordKeeper() override;

    // Opens the record in the application-data folder, removes what the settings no longer
    // keep, and marks the batches the last run left open as ended unexpectedly. Never throws.
    void openAtStartUp();
    // Opens the record in `folder`, without tidying. Never throws.
    void open(const QString& folder);

    // The record is open and nothing waits to be written after a failure.
    bool isKept() const;
    // Why the record is not kept; empty while it is.
    QString failure() const;
    // Writes queued and not yet written (after a failure, or just not yet done).
    int unwrittenCount() const { return static_cast<int>(m_queue.size()); }
    // Of those, the photos' final outcomes.
    int unwrittenOutcomeCount() const { return m_unwrittenOutcomes; }
    // Outcomes dropped because too many writes waited; they are missing from the record for
    // good.
    qint64 droppedOutcomeCount() const { return m_droppedOutcomes; }
    // Waits until every write queued so far is done or has failed, at most `limit`. True when
    // nothing is left unwritten.
    bool waitUntilWritten(std::chrono::milliseconds limit);

    // The newest batch the last run left open, found by openAtStartUp(); none once forgotten.
    const std::optional<InterruptedBatch>& interruptedBatch() const { return m_interrupted; }
    void forgetInterruptedBatch() { m_interrupted.reset(); }

    // Writes, in the order given.
    Handle startBatch(const QString& folder, const ModelSelection& model);
    // Goes on with a batch of the record (ended or not).
    Handle resumeBatch(qint64 batchId);
    void recordArrival(Handle batch, const RecordedOutcome& arrival);
    void recordOutcome(Handle batch, const RecordedOutcome& outcome);
    void recordEvent(Handle batch, const QString& kind, const QString& detail);
    void endBatch(Handle batch);
    // A batch the last run left open that is not gone on with: its pending photos are kept as
    // not sent, for `reason`.
    void closePending(qint64 batchId, const QString& reason);

    // The batch's id in the record; 0 until its start is written.
    qint64 batchId(Handle batch) const { return m_batchIds.value(batch, 0); }
    // A final outcome of the batch that waits to be written, by its place; none when it is
    // not waiting (it is written, or was never recorded).
    std::optional<RecordedOutcome> unwrittenOutcome(Handle batch, qint64 finalOrder) const;
    // Each photo path of the batch among the writes that wait, with its file as last seen.
    QHash<QString, FileStamp> unwrittenStamps(Handle batch) const;
    // The path of a photo of the batch analysed with this content among the writes that wait.
    std::optional<QString> unwrittenWithContent(Handle batch, qint64 size,
                                                const QByteArray& sha256) const;

    // The record for reading, on the calling thread; nullptr while it cannot be opened. Its
    // calls throw AppError on failure.
    BatchRecord* store();
    // A kept outcome read back (with its picture's path); nothing when not kept or not found.
    std::optional<RecordedOutcome> outcome(qint64 outcomeId);

private:
    void enqueue(RecordWrite write);
    void writeNext();
    void written(const RecordWriteResult& result);
    void openWriter(const QString& folder, bool atStartUp);
    void reopen();
    void noteFailure(const QString& reason);

    Options m_options;
    QThread m_thread;
    // Lives on m_thread: the writer's calls are posted to it.
    QObject* m_writerContext = nullptr;
    std::unique_ptr<RecordWriter> m_writer;
    QString m_folder;
    bool m_open = false;
    bool m_reopening = false;
    QString m_openFailure;
    // Writes in order; the first `m_inFlight` are with the writer.
    std::deque<RecordWrite> m_queue;
    int m_inFlight = 0;
    int m_unwrittenOutcomes = 0;
    QString m_writeFailure;
    qint64 m_droppedOutcomes = 0;
    bool m_dropping = false;
    qint64 m_queuedPictureBytes = 0;
    QTimer m_retry;
    Handle m_nextHandle = 1;
    QHash<Handle, qint64> m_batchIds;
    std::optional<InterruptedBatch> m_interrupted;
    std::unique_ptr<BatchRecord> m_reader;
};
