#pragma once

#include "widgets/fitted_picture.h"
#include "widgets/highlight_button.h"

// One model choice on the home screen: a square picture area with the model's picture centred
// in it (scaled down to fit, never up), framed by a rounded border that lies outside the area.
class ModelTile : public HighlightButton {
    Q_OBJECT
public:
    static constexpr int pictureSide = 130;
    static constexpr qreal borderWidth = 1.5;
    static constexpr qreal cornerRadius = 15.0;

    // `name` is the tile's accessible name; `picturePath` a resource path.
    ModelTile(const QString& name, const QString& picturePath, QWidget* parent = nullptr);

    const QImage& picture() const { return m_picture.image(); }
    // Where the picture area lies inside the tile.
    QRectF pictureArea() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FittedPicture m_picture;
};
