#include "screens/batch_results_model.h"

#include "controllers/batch_session.h"
#include "core/native_path.h"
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

namespace {
QString count(const std::optional<std::int64_t>& value) {
    return value ? QString::number(*value) : QStringLiteral("-");
}
} // namespace

QString BatchResultsModel::rowText(const BatchEntry& entry) {
    const QString heading = entry.at.toLocalTime().toString(QStringLiteral("HH:mm:ss")) +
                            QStringLiteral("  ") + NativePath::readable(entry.relativePath);
    const AnalysisOutcome& outcome = entry.outcome;
    QString detail;
    switch (outcome.kind) {
    case AnalysisOutcome::Kind::Analysed:
        detail =
            QStringLiteral("%1: %2, %3 good, %4 bad")
                .arg(outcome.species.isEmpty() ? QStringLiteral("-") : outcome.species,
                     outcome.detected == 1 ? QStringLiteral("1 item")
                                           : count(outcome.detected) + QStringLiteral(" items"),
                     count(outcome.good), count(outcome.bad));
        break;
    case AnalysisOutcome::Kind::NothingDetected:
        detail = QStringLiteral("Nothing detected");
        break;
    default:
        detail = QStringLiteral("Not analysed: ") +
                 AnalysisOutcome::reasonText(outcome.kind, outcome.statusCode);
        break;
    }
    return heading + QLatin1Char('\n') + detail;
}
