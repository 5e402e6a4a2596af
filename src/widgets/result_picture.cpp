#include "widgets/result_picture.h"

#include <QPainter>

ResultPicture::ResultPicture(QImage image, QWidget* parent)
    : QWidget(parent)
    , m_image(std::move(image)) {
    setObjectName(QStringLiteral("resultPicture"));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    if (!isAvailable())
        setToolTip(QString::fromLatin1(unavailableText));
}

void ResultPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!isAvailable()) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                         QString::fromLatin1(unavailableText));
        return;
    }
    const QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                       fitted);
    if (m_scaled.size() != fitted * devicePixelRatio()) {
        m_scaled = QPixmap::fromImage(m_image.scaled(
            fitted * devicePixelRatio(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        m_scaled.setDevicePixelRatio(devicePixelRatio());
    }
    painter.drawPixmap(target.topLeft(), m_scaled);
}

QWidget* ResultPicture::display(const QImage* picture) {
    if (!picture) {
        auto* empty = new QWidget;
        empty->setFixedSize(0, 0);
        return empty;
    }
    return new ResultPicture(*picture);
}
