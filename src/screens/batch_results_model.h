#pragma once

#include <QAbstractListModel>
#include <QPointer>

class BatchSession;
struct BatchEntry;

// The batch's results for a list view, newest first: when the photo's outcome came, which
// photo, and its counts or why it was not analysed. New results are inserted at the top, so a
// long batch never rebuilds the whole list.
class BatchResultsModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit BatchResultsModel(QObject* parent = nullptr);

    void setSession(BatchSession* session);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The two lines a row shows.
    static QString rowText(const BatchEntry& entry);

private:
    QPointer<BatchSession> m_session;
    int m_rows = 0;
};
