/*
 * Draws and animates one banner. A single QVariantAnimation moves m_progress between 0 and 1, and
 * each new value re-places the widget through relayout. The phase advances from Waiting through
 * SlidingIn, Shown and SlidingOut to Finished, driven by present, the display timer, dismiss and
 * the animation's end. A swipe jumps straight from Shown to Finished. Painting blurs the backdrop
 * behind a translucent fill.
 */
#include "gui/banner_widget.h"

#include "gui/gaussian_blur.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <climits>
#include <cmath>

BannerWidget::BannerWidget(QString title, QString message, QColor background, QWidget* layer,
                           QWidget* backdrop, Timing timing)
    : QWidget(layer)
    , m_title(std::move(title))
    , m_message(std::move(message))
    , m_background(std::move(background))
    , m_layer(layer)
    , m_backdrop(backdrop)
    , m_timing(timing)
    , m_slide(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("banner"));
    hide();
    m_displayTimer.setSingleShot(true);
    connect(&m_displayTimer, &QTimer::timeout, this, &BannerWidget::dismiss);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toReal();
        relayout();
    });
    connect(m_slide, &QVariantAnimation::finished, this, &BannerWidget::onSlideEnded);
    // Resizes of the layer reach eventFilter, which keeps the banner across the bottom at the new
    // width.
    layer->installEventFilter(this);
}

QFont BannerWidget::titleFont(const QFont& base) {
    QFont font(base);
    font.setPixelSize(16);
    font.setWeight(QFont::ExtraBold);
    return font;
}

QFont BannerWidget::messageFont(const QFont& base) {
    QFont font(base);
    font.setPixelSize(14);
    font.setWeight(QFont::Light);
    return font;
}

QRect BannerWidget::titleRect(int width) const {
    const int textWidth = std::max(0, width - 2 * padding);
    const QRect bounds =
        QFontMetrics(titleFont(font()))
            .boundingRect(QRect(0, 0, textWidth, INT_MAX / 2), Qt::TextWordWrap, m_title);
    return {padding, padding, textWidth, bounds.height()};
}

QRect BannerWidget::messageRect(int width) const {
    const int textWidth = std::max(0, width - 2 * padding);
    const QRect bounds =
        QFontMetrics(messageFont(font()))
            .boundingRect(QRect(0, 0, textWidth, INT_MAX / 2), Qt::TextWordWrap, m_message);
    // QRect::bottom() is the last row inside the rectangle, hence the +1 before the gap.
    return {padding, titleRect(width).bottom() + 1 + lineGap, textWidth, bounds.height()};
}

int BannerWidget::heightForWidth(int width) const {
    // E.g. one line each: 16 + title height + 6 + message height + 16.
    return messageRect(width).bottom() + 1 + padding;
}

void BannerWidget::present() {
    if (m_phase != Phase::Waiting)
        return;
    m_phase = Phase::SlidingIn;
    relayout();
    show();
    raise();
    slideTo(1.0, QEasingCurve::OutCirc);
    // With the default timings, the banner rests fully shown for about 2 s before the timer sends
    // it out.
    m_displayTimer.start(m_timing.displayMs);
}

void BannerWidget::dismiss() {
    // A waiting banner cannot be dismissed, and one already leaving ignores the call, so the timer
    // and a manual close cannot restart the slide.
    if (m_phase != Phase::SlidingIn && m_phase != Phase::Shown)
        return;
    m_displayTimer.stop();
    m_phase = Phase::SlidingOut;
    m_dragging = false;
    // The time reverse of the circular ease-out it came in with.
    slideTo(0.0, QEasingCurve::InCirc);
}

void BannerWidget::slideTo(qreal target, QEasingCurve curve) {
    m_slide->stop();
    // Starts from the current progress, so a dismiss during the slide in reverses from that point,
    // still over the full slideMs.
    m_slide->setStartValue(m_progress);
    m_slide->setEndValue(target);
    m_slide->setDuration(m_timing.slideMs);
    m_slide->setEasingCurve(curve);
    m_slide->start();
}

void BannerWidget::onSlideEnded() {
    // stop() does not emit finished, so only a slide that runs to its end advances the phase here.
    if (m_phase == Phase::SlidingIn)
        m_phase = Phase::Shown;
    else if (m_phase == Phase::SlidingOut)
        finish();
}

void BannerWidget::finish() {
    if (m_phase == Phase::Finished)
        return;
    m_phase = Phase::Finished;
    m_displayTimer.stop();
    m_slide->stop();
    hide();
    Q_EMIT finished();
}

void BannerWidget::relayout() {
    if (!m_layer)
        return;
    const int width = std::max(0, m_layer->width() - 2 * sideMargin);
    const int height = heightForWidth(width);
    const int travel = height + bottomMargin;
    // E.g. a 100 px banner in a 600 px layer: travel is 110. Progress 0 puts its top at 600, just
    // off screen, and progress 1 puts it at 490, with its bottom 10 px above the edge. A drag adds
    // its offset downwards.
    const int y =
        m_layer->height() - static_cast<int>(std::lround(m_progress * travel)) + m_dragOffset;
    setGeometry(sideMargin, y, width, height);
}

bool BannerWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_layer && event->type() == QEvent::Resize)
        relayout();
    return QWidget::eventFilter(watched, event);
}

// Every press on the banner ends here, so nothing beneath it reacts. Only a drag that starts
// while the banner is fully shown can swipe it away.
void BannerWidget::mousePressEvent(QMouseEvent* event) {
    event->accept();
    m_dragging = event->button() == Qt::LeftButton && m_phase == Phase::Shown;
    m_dragStart = event->globalPosition();
}

void BannerWidget::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!m_dragging || m_phase != Phase::Shown)
        return;
    const qreal distance = event->globalPosition().y() - m_dragStart.y();
    // E.g. a 30 px downward drag passes the 24 px threshold and finishes at once, with no slide
    // out. An upward drag is clamped below to an offset of 0.
    if (distance > swipeThreshold) {
        m_dragging = false;
        m_dragOffset = 0;
        finish();
        return;
    }
    // Follows the finger downwards until the swipe counts.
    m_dragOffset = std::max(0, static_cast<int>(distance));
    relayout();
}

void BannerWidget::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    m_dragging = false;
    // A drag that stops short of the threshold springs back to the resting place.
    if (m_dragOffset != 0 && m_phase != Phase::Finished) {
        m_dragOffset = 0;
        relayout();
    }
}

// What lies behind the banner, blurred, and where its top-left corner sits relative to the
// banner's. The grab reaches 3 sigma beyond the banner so its edges blur with their real
// surroundings; it covers only that area, never the whole window.
QImage BannerWidget::blurredBackdrop(QPoint* offset) {
    if (!m_backdrop || !m_layer)
        return {};
    const QPoint origin = m_backdrop->mapFromGlobal(mapToGlobal(QPoint(0, 0)));
    // With a sigma of 7 this is 21 px on each side.
    const int reach = static_cast<int>(std::ceil(3.0 * blurSigma));
    const QRect area =
        QRect(origin, size()).adjusted(-reach, -reach, reach, reach) & m_backdrop->rect();
    if (area.isEmpty())
        return {};
    const qreal ratio = devicePixelRatioF();
    // The image is in device pixels: at a ratio of 2, a 300×100 area becomes 600×200, and the
    // sigma is doubled to match.
    QImage image((QSizeF(area.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // Areas the backdrop leaves unpainted blur against the window colour rather than against
    // transparency.
    image.fill(m_layer->palette().color(QPalette::Window));
    m_grabbing = true;
    m_backdrop->render(&image, QPoint(), QRegion(area),
                       QWidget::DrawWindowBackground | QWidget::DrawChildren);
    m_grabbing = false;
    *offset = area.topLeft() - origin;
    return gaussianBlur(image, blurSigma * ratio);
}

void BannerWidget::paintEvent(QPaintEvent*) {
    // Painted into its own backdrop (when the layer is the backdrop): leave itself out.
    if (m_grabbing)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);

    // An opaque fill hides whatever lies behind, so the blur is only worked out when the
    // colour lets it through.
    if (m_background.alpha() < 255) {
        QPoint offset;
        QImage behind = blurredBackdrop(&offset);
        if (!behind.isNull()) {
            const qreal ratio = behind.devicePixelRatio();
            // The brush works in device pixels, so the image ratio is reset to 1 and the transform
            // scales the texture down by the ratio while moving it to the offset.
            behind.setDevicePixelRatio(1.0);
            QBrush brush(behind);
            QTransform placement = QTransform::fromTranslate(offset.x(), offset.y());
            placement.scale(1.0 / ratio, 1.0 / ratio);
            brush.setTransform(placement);
            painter.fillPath(shape, brush);
        }
    }
    // Drawn over the blur, so a partly transparent colour lets the blurred backdrop show through.
    painter.fillPath(shape, m_background);

    painter.setPen(Qt::white);
    painter.setFont(titleFont(font()));
    painter.drawText(titleRect(width()), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_title);
    painter.setFont(messageFont(font()));
    painter.drawText(messageRect(width()), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     m_message);
}
