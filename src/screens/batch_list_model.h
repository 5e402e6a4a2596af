#pragma once

#include "record/record_entries.h"
#include "screens/batch_texts.h"
#include "widgets/record_row_delegate.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

class BatchRecord;

// The record's batches for the history list, newest first, read a page at a time as the list
// scrolls down, so a long record opens as fast as a short one. Each row gives the texts that
// RecordRowDelegate draws: the model's name, its bad share, the folder, when it ran and its
// totals, and how many photos were not analysed.
//
// A read that fails stops the reading: failure() says why and failed() is emitted once.
class BatchListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int pageSize = 50;

    enum Role {
        BatchIdRole = RecordRowDelegate::FirstFreeRole,
    };

    // Reads the first page at once. `record` must outlive the model.
    BatchListModel(BatchRecord& record, BatchTexts::ModelNamer namer, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    const BatchSummary& batchAt(int row) const { return m_batches.at(row); }
    // Why the record could not be read; empty while it could.
    const QString& failure() const { return m_failure; }

Q_SIGNALS:
    void failed(const QString& reason);

private:
    BatchRecord& m_record;
    BatchTexts::ModelNamer m_namer;
    QList<BatchSummary> m_batches;
    bool m_atEnd = false;
    QString m_failure;
};
