#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

// The folder-watch screen's title bar: the brand colour, a back arrow at the leading edge and
// the title centred across the whole bar (moved right only where it would cover the arrow).
class PhotoWatcherTitleBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 56;
    static constexpr int leadingWidth = 56;
    static constexpr int titlePixelSize = 25;

    explicit PhotoWatcherTitleBar(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QLabel& title() const { return *m_title; }
    QToolButton& backButton() const { return *m_back; }

Q_SIGNALS:
    void backRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void placeTitle();

    QToolButton* m_back;
    QLabel* m_title;
};
