#pragma once

#include <QLabel>

// One line of plain text cut with an ellipsis where its room is too narrow (in the middle by
// default, which keeps both ends of a path); text() keeps the whole text, shown as a tooltip
// while it is cut. It asks for no more width than an ellipsis, so a long text never widens the
// layout it is in.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setElideMode(Qt::TextElideMode mode);
    Qt::TextElideMode elideMode() const { return m_mode; }
    // The text as it is drawn at the label's width.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    Qt::TextElideMode m_mode = Qt::ElideMiddle;
};
