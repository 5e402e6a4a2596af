#include "widgets/logo_picture.h"

#include <QPainter>

#include <climits>

LogoPicture::LogoPicture(int height, QWidget* parent)
    : QWidget(parent)
    , m_picture(QString::fromLatin1(picturePath))
    , m_height(height) {
    setObjectName(QStringLiteral("logo"));
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize LogoPicture::sizeHint() const {
    if (m_picture.isNull())
        return {0, m_height};
    return m_picture.size().scaled(QSize(INT_MAX / 2, m_height), Qt::KeepAspectRatio);
}

QSize LogoPicture::minimumSizeHint() const {
    return {0, m_height};
}

QRect LogoPicture::pictureRect() const {
    if (m_picture.isNull())
        return {};
    QSize fitted = sizeHint();
    if (fitted.width() > width())
        fitted = fitted.scaled(size(), Qt::KeepAspectRatio);
    return {QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted};
}

void LogoPicture::paintEvent(QPaintEvent*) {
    const QRect target = pictureRect();
    if (target.isEmpty())
        return;
    // Scaled once per size and pixel density, so repaints stay cheap and the logo sharp.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(target.size()) * ratio).toSize();
    if (m_scaled.size() != pixels) {
        m_scaled = QPixmap::fromImage(
            m_picture.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        m_scaled.setDevicePixelRatio(ratio);
    }
    QPainter painter(this);
    painter.drawPixmap(target.topLeft(), m_scaled);
}
