/*
 * Shows a result image fitted and centred in whatever size the widget gets, or a wrapped notice in
 * the placeholder colour when the image is null. display() picks between an empty zero-size widget
 * and one of these.
 */
#include "widgets/result_picture.h"

#include <QPainter>

ResultPicture::ResultPicture(QImage image, QWidget* parent)
    : QWidget(parent)
    , m_picture(std::move(image)) {
    setObjectName(QStringLiteral("resultPicture"));
    // The widget takes the room it is given; the picture follows the widget's size, not the
    // reverse.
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
    const QRect target = FittedPicture::centred(m_picture.fittedSize(size()), rect());
    m_picture.paint(painter, target, devicePixelRatio());
}

QWidget* ResultPicture::display(const QImage* picture) {
    if (!picture) {
        // Both results are created without a parent, so the caller must place or delete them.
        auto* empty = new QWidget;
        empty->setFixedSize(0, 0);
        return empty;
    }
    return new ResultPicture(*picture);
}
