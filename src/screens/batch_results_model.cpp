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
    m_rows = session ? static_cast<int>(session->entries().size()) : 0;
    endResetModel();
    if (!session)
        return;
    connect(session, &BatchSession::entryAdded, this, [this] {
        beginInsertRows(QModelIndex(), 0, 0);
        ++m_rows;
        endInsertRows();
    });
    connect(session, &QObject::destroyed, this, [this] {
        beginResetModel();
        m_rows = 0;
        endResetModel();
    });
}

int BatchResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !m_session ? 0 : m_rows;
}

QVariant BatchResultsModel::data(const QModelIndex& index, int role) const {
    if (!m_session || !index.isValid() || index.row() >= m_rows)
        return {};
    const BatchEntry& entry = m_session->entries().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return rowText(entry);
    case Qt::ForegroundRole:
        return QBrush(entry.outcome.isFailure() ? Constants::failureRed : Constants::primaryColor);
    default:
        return {};
    }
}

QString BatchResultsModel::rowText(const BatchEntry& entry) {
    const RecordedOutcome& recorded = entry.recorded;
    const QString heading = recorded.recordedAt.toLocalTime().toString(QStringLiteral("HH:mm:ss")) +
                            QStringLiteral("  ") + NativePath::readable(recorded.relativePath);
    // The same words as the batch's screen in the history.
    const QString result = BatchTexts::outcomeResult(recorded);
    return heading + QLatin1Char('\n') +
           (result.isEmpty() ? BatchTexts::outcomeFailure(recorded) : result);
}
