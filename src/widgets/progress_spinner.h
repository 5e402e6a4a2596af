#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

// An indeterminate circular progress indicator: an arc that grows, shrinks and turns. It
// animates only while visible, so a hidden spinner costs nothing.
class ProgressSpinner : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal strokeWidth READ strokeWidth WRITE setStrokeWidth)
    Q_PROPERTY(QColor color READ color WRITE setColor)
public:
    static constexpr int defaultDiameter = 36;
    static constexpr qreal defaultStrokeWidth = 4.0;

    explicit ProgressSpinner(QWidget* parent = nullptr);

    qreal strokeWidth() const { return m_strokeWidth; }
    void setStrokeWidth(qreal width);
    // Without a colour of its own the spinner takes the palette's highlight colour.
    QColor color() const;
    void setColor(const QColor& color);
    bool isAnimating() const { return m_ticker.isActive(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    qreal m_strokeWidth = defaultStrokeWidth;
    QColor m_color;
    QTimer m_ticker;
    QElapsedTimer m_clock;
};
