/*
 * Opens the batch record for writing and carries out queued record writes against it. `open`
 * builds a new `BatchRecord`, optionally tidies it, and can mark batches left open as ended
 * unexpectedly, reporting the one to go on with. `write` runs each `RecordWrite` through `apply`,
 * which turns the run's own batch handles into record ids through `m_batchIds`. That map is filled
 * only by StartBatch and ResumeBatch writes, so those must come before any other write for the
 * same handle. After a failed write, the connection is reopened before the next call.
 */
#include "record/record_writer.h"

#include "core/debug_output.h"
#include "core/errors.h"
#include "record/batch_record.h"

RecordWriter::RecordWriter() = default;

RecordWriter::~RecordWriter() = default;

RecordWriter::Opened RecordWriter::open(const QString& folder, std::optional<Tidying> tidying,
                                        bool markInterrupted) {
    Opened opened;
    // Each call replaces any earlier record object, so `open` may be called again to start over on
    // another folder.
    m_record = std::make_unique<BatchRecord>(folder, BatchRecord::Access::Writer);
    try {
        m_record->open();
    } catch (const AppError& error) {
        // The record object stays set even though it did not open; `write` then reports its
        // `lastFailure` through the `isKept` check.
        opened.failure = error.description();
        return opened;
    }
    // A tidying failure is only logged: `opened.failure` stays empty and the caller treats the
    // record as open.
    try {
        if (tidying)
            m_record->tidy(tidying->cutoff, tidying->maxPictureBytes);
    } catch (const AppError& error) {
        debugPrint(QStringLiteral("The batch record was not tidied: ") + error.description());
    }
    if (!markInterrupted)
        return opened;
    try {
        const QList<qint64> leftOpen = m_record->unfinishedBatches();
        for (const qint64 id : leftOpen)
            m_record->markEndedUnexpectedly(id);
        // When batches were left open, the first of those just marked is chosen. Only when none
        // were left open does it ask for an earlier interrupted batch that still has pending
        // photos.
        const std::optional<qint64> newest = leftOpen.isEmpty()
                                                 ? m_record->newestInterruptedWithPending()
                                                 : std::optional<qint64>(leftOpen.first());
        if (newest) {
            // A batch id with no summary gives no `interrupted` result. The pending count comes
            // from that summary's totals.
            if (const std::optional<BatchSummary> summary = m_record->batch(*newest))
                opened.interrupted = InterruptedBatch{*summary, summary->totals.pending};
        }
    } catch (const AppError& error) {
        debugPrint(QStringLiteral("The batches left open could not be looked at: ") +
                   error.description());
    }
    return opened;
}

RecordWriteResult RecordWriter::write(const QList<RecordWrite>& writes) {
    RecordWriteResult result;
    // SQLite leaves a connection whose write failed on the disk in an error state that only a
    // new connection clears.
    if (m_record && m_reopenBeforeNext) {
        try {
            m_record->open();
            m_reopenBeforeNext = false;
        } catch (const AppError& error) {
            result.failure = error.description();
            result.batchIds = m_batchIds;
            return result;
        }
    }
    // A record that never opened, or is not kept, refuses all writes and reports its own last
    // failure.
    if (!m_record || !m_record->isKept()) {
        result.failure = m_record ? m_record->lastFailure()
                                  : QStringLiteral("The batch record has not been opened.");
    } else {
        for (const RecordWrite& write : writes) {
            try {
                apply(write);
            } catch (const AppError& error) {
                result.failure = error.description();
                // Writes stop at the first failure. With five writes where the third throws,
                // `written` is 2 and the caller still holds the last three.
                m_reopenBeforeNext = true;
                break;
            }
            ++result.written;
        }
    }
    // Carries every handle mapped so far, including those from earlier calls, not just this call's
    // writes.
    result.batchIds = m_batchIds;
    return result;
}

void RecordWriter::apply(const RecordWrite& write) {
    using Kind = RecordWrite::Kind;
    if (write.kind == Kind::StartBatch) {
        // The record assigns the new id; it is remembered under the run's handle for the later
        // writes of this batch.
        m_batchIds.insert(write.handle, m_record->startBatch(write.folder, write.model, write.at));
        return;
    }
    if (write.kind == Kind::ResumeBatch) {
        m_record->reopenBatch(write.batchId);
        m_batchIds.insert(write.handle, write.batchId);
        return;
    }
    // ClosePending names the batch by its record id, so it needs no handle and bypasses the lookup
    // below.
    if (write.kind == Kind::ClosePending) {
        m_record->closePending(write.batchId, write.detail, write.at);
        return;
    }
    // A value of 0 means the handle was never started or resumed in this run; the throw makes
    // `write` stop there.
    const qint64 batchId = m_batchIds.value(write.handle, 0);
    if (batchId == 0)
        throw AppError(
            QStringLiteral("The batch record has no batch %1 of this run.").arg(write.handle));
    switch (write.kind) {
    case Kind::Arrival:
        m_record->recordArrival(batchId, write.outcome);
        break;
    case Kind::Outcome:
        m_record->recordOutcome(batchId, write.outcome);
        break;
    case Kind::Event:
        m_record->recordEvent(batchId, write.eventKind, write.detail, write.at);
        break;
    case Kind::EndBatch:
        m_record->endBatch(batchId, write.at);
        break;
    // These kinds return before the switch; they are listed only so the switch names every kind.
    case Kind::StartBatch:
    case Kind::ResumeBatch:
    case Kind::ClosePending:
        break;
    }
}
