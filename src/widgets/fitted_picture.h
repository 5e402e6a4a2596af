#pragma once

#include <QImage>
#include <QPixmap>

class QPainter;
class QRect;
class QRectF;
class QSize;

// A picture that a widget draws at a fitted size. Where it goes and how it is fitted stay the
// widget's own; this scales it smoothly once per size and pixel density and keeps the result, so
// repaints stay cheap and the picture sharp.
class FittedPicture {
public:
    FittedPicture() = default;
    explicit FittedPicture(QImage image);

    bool isNull() const { return m_image.isNull(); }
    const QImage& image() const { return m_image; }

    // The picture's size made to fit `room` (larger or smaller), keeping its proportions.
    QSize fittedSize(const QSize& room) const;
    // A rectangle of `size` centred in `room` on whole pixels; an odd spare pixel goes right
    // and below.
    static QRect centred(const QSize& size, const QRect& room);

    // Draws the picture filling `target`, which has the picture's proportions.
    void paint(QPainter& painter, const QRectF& target, qreal devicePixelRatio);

private:
    QImage m_image;
    QPixmap m_scaled; // the picture at the size and density last drawn
};
