#include "widgets/logo_label.h"

#include <QPixmap>

LogoLabel::LogoLabel(int height, QWidget* parent)
    : QLabel(parent) {
    setObjectName(QStringLiteral("logo"));
    setAlignment(Qt::AlignCenter);
    setFixedHeight(height);
    const QPixmap picture(QString::fromLatin1(picturePath));
    if (picture.isNull())
        return;
    // Scaled once for the screen's pixel density, so the logo stays sharp.
    const qreal ratio = devicePixelRatioF();
    QPixmap scaled = picture.scaledToHeight(qRound(height * ratio), Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    setPixmap(scaled);
}
