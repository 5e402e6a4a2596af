/*
 * A list model of the record's batch summaries that reads them from `BatchRecord` in pages of
 * `pageSize` rows. The constructor reads the first page, and later pages arrive through
 * `canFetchMore` and `fetchMore` as a view asks for them. Each row exposes formatted texts from
 * `BatchTexts` in the roles `RecordRowDelegate` draws, plus the batch's id.
 */
#include "screens/batch_list_model.h"

#include "core/errors.h"
#include "record/batch_record.h"
#include "utils/constants.h"

BatchListModel::BatchListModel(BatchRecord& record, BatchTexts::ModelNamer namer, QObject* parent)
    : QAbstractListModel(parent)
    , m_record(record)
    , m_namer(std::move(namer)) {
    // This reads the first page immediately. A failure here sets `failure()` before any signal
    // connection could exist.
    fetchMore(QModelIndex());
}

int BatchListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_batches.size());
}

bool BatchListModel::canFetchMore(const QModelIndex& parent) const {
    // The list is flat, so only the root can fetch. Once a short page or a read failure sets
    // `m_atEnd`, fetching stops for good.
    return !parent.isValid() && !m_atEnd;
}

void BatchListModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent))
        return;
    QList<BatchSummary> page;
    try {
        // The offset is the number of rows already held. With 120 batches, the pages hold 50, 50
        // and then 20 rows.
        page = m_record.batches(pageSize, static_cast<int>(m_batches.size()));
    } catch (const AppError& error) {
        m_atEnd = true;
        m_failure = error.description();
        Q_EMIT failed(m_failure);
        return;
    }
    // A short page is the last one.
    m_atEnd = page.size() < pageSize;
    if (page.isEmpty())
        return;
    const auto first = static_cast<int>(m_batches.size());
    // Rows are announced before they are appended, so attached views insert them at the end.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(page.size()) - 1);
    m_batches.append(page);
    endInsertRows();
}

QVariant BatchListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const BatchSummary& batch = m_batches.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return BatchTexts::modelName(batch.model, m_namer);
    case RecordRowDelegate::TrailingRole:
        return BatchTexts::badShare(batch.totals);
    case Qt::ForegroundRole:
        return Constants::primaryColor;
    case RecordRowDelegate::PathRole:
        return BatchTexts::folder(batch.folder);
    case RecordRowDelegate::DetailsRole:
        return QStringList{BatchTexts::period(batch), BatchTexts::counts(batch.totals)};
    case RecordRowDelegate::AlertRole:
        return BatchTexts::failures(batch.totals);
    case Qt::ToolTipRole:
        // The tooltip gives the folder, so a path shortened in the row can still be read in full.
        return BatchTexts::folder(batch.folder);
    case Qt::AccessibleTextRole: {
        QStringList parts{BatchTexts::modelName(batch.model, m_namer),
                          BatchTexts::folder(batch.folder),
                          BatchTexts::period(batch),
                          BatchTexts::counts(batch.totals),
                          BatchTexts::badShare(batch.totals),
                          BatchTexts::failures(batch.totals)};
        // Empty texts are dropped, so a screen reader does not hear blank items between commas.
        parts.removeAll(QString());
        return parts.join(QStringLiteral(", "));
    }
    case BatchIdRole:
        // Views can get the batch's id from a row without reaching into `batchAt`.
        return batch.id;
    default:
        return {};
    }
}
