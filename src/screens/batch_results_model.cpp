/*
 * Serves one batch session's outcomes to a list view, with row 0 the newest. It reads them from
 * the session a page at a time through page() and keeps at most pagesHeld pages. setSession resets
 * the rows and the cache, then hooks the session: each outcomeAdded inserts a row at the top and
 * drops the newest page so it is read again, and the session's destruction empties the list. Each
 * row maps to the session's final order, counted back from m_rows.
 */
#include "screens/batch_results_model.h"

#include "controllers/batch_session.h"
#include "core/native_path.h"
#include "screens/batch_texts.h"
#include "utils/constants.h"

#include <QBrush>

BatchResultsModel::BatchResultsModel(QObject* parent)
    : QAbstractListModel(parent) {}

void BatchResultsModel::setSession(BatchSession* session) {
    beginResetModel();
    if (m_session)
        m_session->disconnect(this);
    m_session = session;
    // The row count is taken from the session only here; after that it grows by one for each
    // outcomeAdded.
    m_rows = session ? static_cast<int>(session->finalCount()) : 0;
    m_pages.clear();
    m_pageOrder.clear();
    endResetModel();
    if (!session)
        return;
    connect(session, &BatchSession::outcomeAdded, this, [this] {
        // The newest page may have been read before this outcome came: read it again.
        const qint64 newest = m_session ? (m_session->finalCount() - 1) / pageSize : 0;
        m_pages.remove(newest);
        beginInsertRows(QModelIndex(), 0, 0);
        ++m_rows;
        endInsertRows();
    });
    connect(session, &QObject::destroyed, this, [this] {
        beginResetModel();
        m_rows = 0;
        m_pages.clear();
        m_pageOrder.clear();
        endResetModel();
    });
}

int BatchResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !m_session ? 0 : m_rows;
}

const QList<RecordedOutcome>* BatchResultsModel::page(qint64 pageIndex) const {
    auto found = m_pages.find(pageIndex);
    if (found != m_pages.end())
        return &*found;
    // Eviction drops the index read longest ago; the removeAll below keeps a single entry for each
    // index.
    if (m_pageOrder.size() >= pagesHeld)
        m_pages.remove(m_pageOrder.takeFirst());
    m_pageOrder.removeAll(pageIndex);
    m_pageOrder.append(pageIndex);
    // Page 2 holds final orders 101 to 150.
    const qint64 first = pageIndex * pageSize + 1;
    return &*m_pages.insert(pageIndex, m_session->outcomesBetween(first, first + pageSize - 1));
}

std::optional<RecordedOutcome> BatchResultsModel::outcomeAt(int row) const {
    if (!m_session || row < 0 || row >= m_rows)
        return std::nullopt;
    // With 120 rows, row 0 is final order 120 on page 2 and row 119 is order 1 on page 0; a page
    // lacking that order gives none.
    const qint64 finalOrder = m_rows - row;
    const QList<RecordedOutcome>* outcomes = page((finalOrder - 1) / pageSize);
    for (const RecordedOutcome& outcome : *outcomes) {
        if (outcome.finalOrder == finalOrder)
            return outcome;
    }
    return std::nullopt;
}

QVariant BatchResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ForegroundRole))
        return {};
    const std::optional<RecordedOutcome> outcome = outcomeAt(index.row());
    if (!outcome) {
        if (role == Qt::DisplayRole)
            return QStringLiteral("-\nThis result cannot be read from the batch record.");
        return QBrush(Constants::failureRed);
    }
    if (role == Qt::DisplayRole)
        return rowText(*outcome);
    // Duplicate and replaced photos were not failures, so they take the analysed rows' colour.
    const bool analysedOrSkipped = outcome->countsAsAnalysed() ||
                                   outcome->kind == QLatin1String(RecordedKind::duplicate) ||
                                   outcome->kind == QLatin1String(RecordedKind::replaced);
    return QBrush(analysedOrSkipped ? Constants::primaryColor : Constants::failureRed);
}

QString BatchResultsModel::rowText(const RecordedOutcome& recorded) {
    const QString heading = recorded.recordedAt.toLocalTime().toString(QStringLiteral("HH:mm:ss")) +
                            QStringLiteral("  ") + NativePath::readable(recorded.relativePath);
    // The same words as the batch's screen in the history.
    const QString result = BatchTexts::outcomeResult(recorded);
    return heading + QLatin1Char('\n') +
           (result.isEmpty() ? BatchTexts::outcomeFailure(recorded) : result);
}
