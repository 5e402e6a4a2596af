#pragma once

#include <QWidget>

class FilledButton;
class QLabel;

// The compact strip over the folder-watch screen's content: the batch's totals so far, whether
// the record keeps them, the button that opens the list of the batch's results and, while an
// earlier result is shown, the one that returns to the newest.
class BatchTotalsStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int textPixelSize = 13;

    explicit BatchTotalsStrip(QWidget* parent = nullptr);

    // What the record is missing of the batch, in red, and why (as its tooltip); nothing while
    // it holds everything.
    struct RecordGap {
        QString text;
        QString reason;
    };
    void setTotals(const QString& text, const RecordGap& recordGap, int resultCount);
    void setShowingEarlier(bool earlier);
    void setListOpen(bool open);

    QLabel& totalsText() const { return *m_totals; }
    QLabel& recordNotKeptText() const { return *m_notKept; }
    FilledButton& resultsButton() const { return *m_results; }
    FilledButton& showNewestButton() const { return *m_newest; }

Q_SIGNALS:
    void resultsListToggled();
    void showNewestRequested();

private:
    QLabel* m_totals;
    QLabel* m_notKept;
    FilledButton* m_results;
    FilledButton* m_newest;
    int m_count = 0;
    bool m_listOpen = false;
};
