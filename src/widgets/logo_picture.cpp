/*
 * Draws the logo at a fixed height. The size hint is the picture fitted to that height, and a
 * widget narrower than that hint gets the picture scaled down with its proportions, centred.
 */
#include "widgets/logo_picture.h"

#include <QPainter>

#include <climits>

LogoPicture::LogoPicture(int height, QWidget* parent)
    : QWidget(parent)
    , m_picture(QImage(QString::fromLatin1(picturePath)))
    , m_height(height) {
    setObjectName(QStringLiteral("logo"));
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize LogoPicture::sizeHint() const {
    if (m_picture.isNull())
        return {0, m_height};
    // Only the height is a real bound here; the width given is far beyond any screen.
    return m_picture.fittedSize(QSize(INT_MAX / 2, m_height));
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
    return FittedPicture::centred(fitted, rect());
}

void LogoPicture::paintEvent(QPaintEvent*) {
    const QRect target = pictureRect();
    if (target.isEmpty())
        return;
    QPainter painter(this);
    m_picture.paint(painter, target, devicePixelRatioF());
}
