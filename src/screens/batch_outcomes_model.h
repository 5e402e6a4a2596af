#pragma once

#include "record/record_entries.h"
#include "widgets/record_row_delegate.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>

// One batch's outcomes for its result list, newest first, as RecordRowDelegate draws them: the
// photo's path in the batch's folder with the time of its outcome, then the species and counts,
// "Nothing detected", or in red why the photo was not analysed.
class BatchOutcomesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        OutcomeIdRole = RecordRowDelegate::FirstFreeRole,
    };

    // `batchStart` decides when an outcome's time needs its date.
    BatchOutcomesModel(QList<RecordedOutcome> outcomes, QDateTime batchStart,
                       QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const RecordedOutcome& outcomeAt(int row) const { return m_outcomes.at(row); }

private:
    QList<RecordedOutcome> m_outcomes;
    QDateTime m_batchStart;
};
