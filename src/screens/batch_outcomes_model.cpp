/*
 * A list model over a fixed set of a batch's recorded outcomes, taken at construction; it never
 * reads more. Each row gives the photo's path, its time relative to the batch's start, its result
 * and any failure, all in the roles `RecordRowDelegate` draws, plus the outcome's id.
 */
#include "screens/batch_outcomes_model.h"

#include "screens/batch_texts.h"

#include <QDir>

BatchOutcomesModel::BatchOutcomesModel(QList<RecordedOutcome> outcomes, QDateTime batchStart,
                                       QObject* parent)
    : QAbstractListModel(parent)
    , m_outcomes(std::move(outcomes))
    , m_batchStart(std::move(batchStart)) {}

int BatchOutcomesModel::rowCount(const QModelIndex& parent) const {
    // Flat list: child indexes have no rows.
    return parent.isValid() ? 0 : static_cast<int>(m_outcomes.size());
}

QVariant BatchOutcomesModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const RecordedOutcome& outcome = m_outcomes.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // Paths are stored with forward slashes and shown with the platform's separators.
        return QDir::toNativeSeparators(outcome.relativePath);
    case RecordRowDelegate::TrailingRole:
        // The outcome's time is formatted together with the batch's start kept at construction.
        return BatchTexts::outcomeTime(outcome.recordedAt, m_batchStart);
    case RecordRowDelegate::DetailsRole: {
        const QString result = BatchTexts::outcomeResult(outcome);
        // An empty result gives an empty list, not a list with one empty entry, so the row has no
        // details.
        return result.isEmpty() ? QStringList() : QStringList(result);
    }
    case RecordRowDelegate::AlertRole:
        return BatchTexts::outcomeFailure(outcome);
    case Qt::AccessibleTextRole: {
        QStringList parts{QDir::toNativeSeparators(outcome.relativePath),
                          BatchTexts::outcomeTime(outcome.recordedAt, m_batchStart),
                          BatchTexts::outcomeResult(outcome), BatchTexts::outcomeFailure(outcome)};
        // Blank parts are removed so the spoken text has no empty items.
        parts.removeAll(QString());
        return parts.join(QStringLiteral(", "));
    }
    case OutcomeIdRole:
        return outcome.id;
    default:
        return {};
    }
}
