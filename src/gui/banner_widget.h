#pragma once

#include <QColor>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QVariantAnimation;

// One notification banner as drawn on screen: a rounded rectangle across the bottom of its
// layer (the window) holding a title above a message. It runs its own life: it slides up
// from below the bottom edge, stays until its display timer fires or it is dismissed, slides
// back down and then emits finished(). Once fully shown a downward swipe dismisses it at
// once. It takes every mouse press on itself (a tap does nothing) and no others.
class BannerWidget : public QWidget {
    Q_OBJECT
public:
    enum class Phase { Waiting, SlidingIn, Shown, SlidingOut, Finished };

    struct Timing {
        int slideMs = 1000;
        int displayMs = 3000;
    };

    static constexpr int cornerRadius = 15;
    static constexpr int sideMargin = 10;
    static constexpr int bottomMargin = 10;
    static constexpr int padding = 16;
    static constexpr int lineGap = 6;
    static constexpr double blurSigma = 7.0;
    // How far a drag must go downwards before it counts as a swipe.
    static constexpr int swipeThreshold = 24;

    // `layer` is the widget the banner is placed on; `backdrop` is what it blurs behind it
    // (it must not contain the banner, or the banner skips itself while grabbing).
    BannerWidget(QString title, QString message, QColor background, QWidget* layer,
                 QWidget* backdrop, Timing timing);

    // Starts the slide in and, at the same moment, the display timer.
    void present();
    // Starts sliding down from wherever the banner is; does nothing once it is leaving.
    void dismiss();

    Phase phase() const { return m_phase; }
    const QString& title() const { return m_title; }
    const QString& message() const { return m_message; }
    const QColor& background() const { return m_background; }
    // 0 below the bottom edge, 1 fully shown.
    qreal progress() const { return m_progress; }

    static QFont titleFont(const QFont& base);
    static QFont messageFont(const QFont& base);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void finished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRect titleRect(int width) const;
    QRect messageRect(int width) const;
    void relayout();
    void slideTo(qreal target, QEasingCurve curve);
    void onSlideEnded();
    void finish();
    QImage blurredBackdrop(QPoint* offset);

    QString m_title;
    QString m_message;
    QColor m_background;
    QPointer<QWidget> m_layer;
    QPointer<QWidget> m_backdrop;
    Timing m_timing;
    Phase m_phase = Phase::Waiting;
    qreal m_progress = 0.0;
    QVariantAnimation* m_slide;
    QTimer m_displayTimer;
    // A drag that began while the banner was fully shown, with its start point.
    bool m_dragging = false;
    QPointF m_dragStart;
    int m_dragOffset = 0;
    bool m_grabbing = false;
};
