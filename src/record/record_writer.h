#pragma once

#include "record/record_entries.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class BatchRecord;

// One write to the record, made by the road and carried out later, in order.
struct RecordWrite {
    enum class Kind { StartBatch, ResumeBatch, Arrival, Outcome, Event, EndBatch, ClosePending };
    Kind kind = Kind::Outcome;
    // The batch as its writer numbered it in this run.
    qint64 handle = 0;
    // StartBatch: the folder and model. ResumeBatch and ClosePending: the batch's id in the
    // record.
    QString folder;
    ModelSelection model;
    qint64 batchId = 0;
    // Arrival and Outcome.
    RecordedOutcome outcome;
    // Event: one of RecordedEvent's kinds and its detail.
    QString eventKind;
    QString detail;
    // When it happened (the start, the event, the end).
    QDateTime at;
};

struct RecordWriteResult {
    // How many of the writes given were done; the rest wait.
    int written = 0;
    // Why the next one failed; empty when all were done.
    QString failure;
    // The record's id of every batch started or resumed so far, by handle.
    QHash<qint64, qint64> batchIds;
};

// The record's writing side. It belongs to one thread: made there, and every call made there.
class RecordWriter {
public:
    RecordWriter();
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    struct Opened {
        // Empty when the record is open.
        QString failure;
        std::optional<InterruptedBatch> interrupted;
    };
    struct Tidying {
        QDateTime cutoff;
        qint64 maxPictureBytes = 0;
    };
    // Opens (creating or migrating) the record in `folder`. With `tidying`, removes what the
    // limits no longer keep (a failure there leaves the record open, with a debug line); with
    // `markInterrupted`, marks the batches left open as ended unexpectedly and tells the newest
    // batch worth going on with.
    Opened open(const QString& folder, std::optional<Tidying> tidying, bool markInterrupted);

    // Carries out the writes in order, each in a transaction of its own, up to the first that
    // fails.
    RecordWriteResult write(const QList<RecordWrite>& writes);

private:
    void apply(const RecordWrite& write);

    std::unique_ptr<BatchRecord> m_record;
    QHash<qint64, qint64> m_batchIds;
    bool m_reopenBeforeNext = false;
};
