#pragma once

#include "controllers/photo_queue.h"
#include "record/record_entries.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

class RecordKeeper;

// One photo's final outcome in the batch under way.
struct BatchEntry {
    // The outcome's id in the record; 0 when the record did not keep it.
    qint64 recordId = 0;
    QString path;
    // What the record keeps of it (or would have kept), without the picture's bytes: the
    // time, the path relative to the batch's folder, the kind's name, the reason and counts.
    RecordedOutcome recorded;
    // The outcome as the road gave it. Its picture text is kept only where the record holds
    // no copy, and then for the newest few entries only: a long batch must not hold every
    // picture in memory.
    AnalysisOutcome outcome;
};

// One watch of one folder with one model, from the folder's choice until the screen closes:
// the final outcome of each of its photos, kept in the batch record and totalled here. The
// totals and the list do not depend on the record: they are right even when it is not kept.
class BatchSession : public QObject {
    Q_OBJECT
public:
    // How many of the newest entries keep their picture text when the record has no copy.
    static constexpr int picturesHeldInMemory = 10;

    // Starts the batch in the keeper's record.
    BatchSession(RecordKeeper& keeper, QString folder, ModelSelection model,
                 QObject* parent = nullptr);
    // Ends the batch, as end() does.
    ~BatchSession() override;

    // One outcome of the road. Outcomes after which the photo is held and sent again are not
    // final and are left out.
    void record(const PhotoOutcome& outcome);
    // Photos forgotten before they were analysed (the operator left): kept as not analysed.
    void recordDropped(const QStringList& paths);
    // Notes the batch's end in the record; later outcomes are no longer taken.
    void end();

    const QString& folder() const { return m_folder; }
    qint64 batchId() const { return m_batchId; }
    // The record holds this batch's outcomes. False when it could not be opened or written,
    // from the failure on.
    bool isKept() const;
    const BatchTotals& totals() const { return m_totals; }
    // Newest first.
    const QList<BatchEntry>& entries() const { return m_entries; }
    // The entry's annotated picture: from memory, else from the record's file; a null image
    // when there is none (or it is no longer kept).
    QImage picture(const BatchEntry& entry) const;

    // The name an outcome's kind is recorded under.
    static QString kindName(AnalysisOutcome::Kind kind);

Q_SIGNALS:
    // A new entry is first in entries().
    void entryAdded();
    // The totals or whether the record is kept changed.
    void changed();

private:
    void add(const QString& path, const QDateTime& at, const AnalysisOutcome& result);

    RecordKeeper& m_keeper;
    const QString m_folder;
    qint64 m_batchId = 0;
    bool m_ended = false;
    BatchTotals m_totals;
    QList<BatchEntry> m_entries;
};
