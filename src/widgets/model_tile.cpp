#include "widgets/model_tile.h"

#include "utils/constants.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
// The outer side: the picture area plus the border on both sides, rounded up to whole pixels.
int tileSide() {
    return static_cast<int>(std::ceil(ModelTile::pictureSide + 2 * ModelTile::borderWidth));
}
} // namespace

ModelTile::ModelTile(const QString& name, const QString& picturePath, QWidget* parent)
    : HighlightButton(parent)
    , m_picture(QImage(picturePath)) {
    setAccessibleName(name);
    setToolTip(name);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ModelTile::sizeHint() const {
    return {tileSide(), tileSide()};
}

QSize ModelTile::minimumSizeHint() const {
    return sizeHint();
}

QRectF ModelTile::pictureArea() const {
    const qreal left = (width() - pictureSide) / 2.0;
    const qreal top = (height() - pictureSide) / 2.0;
    return {left, top, static_cast<qreal>(pictureSide), static_cast<qreal>(pictureSide)};
}

void ModelTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area = pictureArea();

    if (!m_picture.isNull()) {
        // On the area's exact centre, which may fall between pixels.
        QSizeF fitted = m_picture.image().size();
        if (fitted.width() > pictureSide || fitted.height() > pictureSide)
            fitted.scale(area.size(), Qt::KeepAspectRatio);
        const QPointF topLeft(area.center().x() - fitted.width() / 2.0,
                              area.center().y() - fitted.height() / 2.0);
        m_picture.paint(painter, QRectF(topLeft, fitted), devicePixelRatioF());
    }

    // The border is drawn just outside the picture area: its centre line runs half a border
    // width beyond the area's edge.
    const qreal half = borderWidth / 2.0;
    const QRectF borderLine = area.adjusted(-half, -half, half, half);
    QPainterPath frame;
    frame.addRoundedRect(borderLine, cornerRadius - half, cornerRadius - half);

    // Press and hover highlight, inside the frame.
    int highlightAlpha = 0;
    if (highlight() == Highlight::Pressed)
        highlightAlpha = 0x33;
    else if (highlight() == Highlight::Hover)
        highlightAlpha = 0x14;
    if (highlightAlpha > 0) {
        QColor overlay = Constants::primaryColor;
        overlay.setAlpha(highlightAlpha);
        painter.fillPath(frame, overlay);
    }

    painter.setPen(QPen(Constants::primaryColor, borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(frame);
}
