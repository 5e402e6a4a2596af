/*
 * Keeps an image and a smoothly scaled pixmap of it, rebuilt only when the drawn size or pixel
 * density changes; fittedSize and centred help the widget place it.
 */
#include "widgets/fitted_picture.h"

#include <QPainter>

FittedPicture::FittedPicture(QImage image)
    : m_image(std::move(image)) {}

QSize FittedPicture::fittedSize(const QSize& room) const {
    return m_image.size().scaled(room, Qt::KeepAspectRatio);
}

QRect FittedPicture::centred(const QSize& size, const QRect& room) {
    // Size 100 by 50 in a 101 by 101 room at the origin lands at 0, 25: integer halving drops the
    // spare pixel to the right and below.
    return {QPoint(room.x() + (room.width() - size.width()) / 2,
                   room.y() + (room.height() - size.height()) / 2),
            size};
}

void FittedPicture::paint(QPainter& painter, const QRectF& target, qreal devicePixelRatio) {
    const QSize pixels = (target.size() * devicePixelRatio).toSize();
    if (m_image.isNull() || pixels.isEmpty())
        return;
    if (m_scaled.size() != pixels || m_scaled.devicePixelRatio() != devicePixelRatio) {
        m_scaled = QPixmap::fromImage(
            m_image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        m_scaled.setDevicePixelRatio(devicePixelRatio);
    }
    painter.drawPixmap(target.topLeft(), m_scaled);
}
