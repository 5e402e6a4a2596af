#pragma once

#include "controllers/photo_queue.h"
#include "controllers/record_keeper.h"
#include "record/record_entries.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>

#include <optional>

// One watch of one folder with one model, from the folder's choice until the watch ends: each
// photo's arrival and final outcome, kept in the batch record and totalled here. The totals do
// not depend on the record: they are right even while it is not written. Nothing grows with
// the batch in memory: the outcomes are read back from the record (or from the writes that
// wait for it) by their place.
class BatchSession : public QObject {
    Q_OBJECT
public:
    // Starts a new batch in the keeper's record.
    BatchSession(RecordKeeper& keeper, QString folder, ModelSelection model,
                 QObject* parent = nullptr);
    // Goes on with a batch of the record that ended unexpectedly: its totals and numbering go
    // on from what the record holds.
    BatchSession(RecordKeeper& keeper, const BatchSummary& resumed, QObject* parent = nullptr);
    // Ends the batch, as end() does.
    ~BatchSession() override;

    // A photo arrived: its row is written at once, as pending.
    void arrived(std::uint64_t arrival, const QString& path, const FileStamp& file);
    // One outcome of the road. Outcomes after which the photo is held and sent again are not
    // final and are left out.
    void record(const PhotoOutcome& outcome);
    // Photos forgotten before they were analysed (the watch was left): kept as not sent.
    void recordDropped(const QList<DroppedPhoto>& dropped);
    // One of RecordedEvent's kinds.
    void recordEvent(const QString& kind, const QString& detail);
    // Notes the batch's end in the record; later outcomes are no longer taken.
    void end();

    const QString& folder() const { return m_folder; }
    const ModelSelection& model() const { return m_model; }
    RecordKeeper::Handle handle() const { return m_handle; }
    // The batch's id in the record; 0 until its start is written.
    qint64 batchId() const;
    // The record holds (or will hold, once written) every outcome of this batch.
    bool isKept() const;
    const BatchTotals& totals() const { return m_totals; }
    // How many final outcomes the batch has; they are numbered 1 to this, in the order they
    // came.
    qint64 finalCount() const { return m_lastFinalOrder; }
    // The highest arrival number used (resumed batches go on after it).
    std::uint64_t lastArrival() const { return m_lastArrival; }

    // The final outcome at `finalOrder`, from the writes that wait or from the record; none
    // when it cannot be read (the record is not open, or it was never written).
    std::optional<RecordedOutcome> outcomeAt(qint64 finalOrder) const;
    // The final outcomes from `first` to `last`, newest first; places that cannot be read are
    // left out.
    QList<RecordedOutcome> outcomesBetween(qint64 first, qint64 last) const;
    // The outcome's annotated picture; a null image when there is none (or it is no longer
    // kept).
    static QImage picture(const RecordedOutcome& outcome);
    // The photo of this batch that was analysed with this content, by its path relative to the
    // folder; none when no photo was.
    std::optional<QString> analysedWithContent(qint64 size, const QByteArray& sha256) const;

    // The name an outcome's kind is recorded under.
    static QString kindName(AnalysisOutcome::Kind kind);
    // The reason a failure or skipped photo is kept with.
    static QString reasonOf(const AnalysisOutcome& outcome);

Q_SIGNALS:
    // A new final outcome, the batch's `finalCount()`-th.
    void outcomeAdded();
    // The totals or whether the record is kept changed.
    void changed();

private:
    RecordedOutcome recorded(const PhotoOutcome& outcome) const;
    void add(const PhotoOutcome& outcome);

    RecordKeeper& m_keeper;
    const QString m_folder;
    const ModelSelection m_model;
    RecordKeeper::Handle m_handle = 0;
    qint64 m_resumedId = 0;
    bool m_ended = false;
    BatchTotals m_totals;
    qint64 m_lastFinalOrder = 0;
    std::uint64_t m_lastArrival = 0;
};
