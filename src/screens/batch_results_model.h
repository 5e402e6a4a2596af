#pragma once

#include "record/record_entries.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>

class BatchSession;

// The batch's results for a list view, newest first: when the photo's outcome came, which
// photo, and its counts or why it was not analysed. New results are inserted at the top, so a
// long batch never rebuilds the whole list; rows are read from the record a page at a time as
// they are shown, and only a few pages are held, so a batch of any length costs the same memory.
class BatchResultsModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int pageSize = 50;
    // Pages held at once; the oldest read goes first.
    static constexpr int pagesHeld = 4;

    explicit BatchResultsModel(QObject* parent = nullptr);

    void setSession(BatchSession* session);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The outcome a row shows; none when it cannot be read.
    std::optional<RecordedOutcome> outcomeAt(int row) const;

    // The two lines a row shows.
    static QString rowText(const RecordedOutcome& outcome);

private:
    // Pages are counted from the batch's first outcome, so they stay put as rows are added.
    const QList<RecordedOutcome>* page(qint64 pageIndex) const;

    QPointer<BatchSession> m_session;
    int m_rows = 0;
    mutable QHash<qint64, QList<RecordedOutcome>> m_pages;
    mutable QList<qint64> m_pageOrder;
};
