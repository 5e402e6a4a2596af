/*
 * Paints an indeterminate spinner by repainting about every 16 ms while shown. Each frame derives
 * the whole arc from the time since the last show, so no animation state is kept besides that
 * clock. Two periods combine: the 1333 ms cycle drives the easing of head and tail, and the 2222
 * ms turn rotates the start angle.
 */
#include "widgets/progress_spinner.h"

#include <QEasingCurve>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
// One grow-and-shrink cycle of the arc, and one full turn of the whole indicator.
constexpr qreal cycleMs = 1333.0;
constexpr qreal turnMs = 2222.0;
constexpr int frameMs = 16;
} // namespace

ProgressSpinner::ProgressSpinner(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("progressSpinner"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Clicks pass through to whatever lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_ticker.setInterval(frameMs);
    // qOverload picks the argument-less update() from its overloads.
    connect(&m_ticker, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void ProgressSpinner::setStrokeWidth(qreal width) {
    m_strokeWidth = width;
    update();
}

QColor ProgressSpinner::color() const {
    return m_color.isValid() ? m_color : palette().color(QPalette::Highlight);
}

void ProgressSpinner::setColor(const QColor& color) {
    m_color = color;
    update();
}

QSize ProgressSpinner::sizeHint() const {
    return {defaultDiameter, defaultDiameter};
}

QSize ProgressSpinner::minimumSizeHint() const {
    return sizeHint();
}

void ProgressSpinner::showEvent(QShowEvent* event) {
    // The clock restarts on every show, so the arc begins again from its starting pose.
    m_clock.start();
    m_ticker.start();
    QWidget::showEvent(event);
}

void ProgressSpinner::hideEvent(QHideEvent* event) {
    m_ticker.stop();
    QWidget::hideEvent(event);
}

void ProgressSpinner::paintEvent(QPaintEvent*) {
    // Before the first show the clock is invalid and the arc is drawn as at time zero.
    const qreal elapsed = m_clock.isValid() ? static_cast<qreal>(m_clock.elapsed()) : 0.0;
    const qreal cycle = std::fmod(elapsed, cycleMs) / cycleMs;
    const qreal turn = std::fmod(elapsed, turnMs) / turnMs;

    // The head runs ahead in the first half of a cycle and the tail catches up in the second,
    // so the arc grows and shrinks while the whole indicator turns.
    static const QEasingCurve ease(QEasingCurve::InOutCubic);
    const qreal head = ease.valueForProgress(std::clamp(cycle * 2.0, 0.0, 1.0));
    const qreal tail = ease.valueForProgress(std::clamp(cycle * 2.0 - 1.0, 0.0, 1.0));
    constexpr qreal maxSweep = 270.0;
    constexpr qreal minSweep = 10.0;
    // At cycle 0.25, head is InOutCubic(0.5) = 0.5 and tail is 0, so the sweep is 135 degrees; at
    // cycle 0 head and tail are both 0 and the sweep falls to the 10-degree minimum. Start 90 is
    // twelve o'clock, and the negative sweep runs clockwise.
    const qreal start = 90.0 - 360.0 * turn - maxSweep * tail;
    const qreal sweep = -std::max(minSweep, maxSweep * (head - tail));

    const qreal side = std::min(width(), height());
    const qreal inset = m_strokeWidth / 2.0;
    // Inset by half the stroke so the stroke stays inside the square: a 36 side with a 4 stroke
    // gives a 32 circle at offset 2.
    const QRectF circle((width() - side) / 2.0 + inset, (height() - side) / 2.0 + inset,
                        side - m_strokeWidth, side - m_strokeWidth);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color(), m_strokeWidth, Qt::SolidLine, Qt::FlatCap));
    // drawArc takes angles in sixteenths of a degree.
    painter.drawArc(circle, qRound(start * 16), qRound(sweep * 16));
}
