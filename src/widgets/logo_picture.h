#pragma once

#include "widgets/fitted_picture.h"

#include <QWidget>

// The application's logo at a given height, its width following the picture's proportions.
// Where the room is narrower than that, the logo is scaled down to fit, never cut.
class LogoPicture : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* picturePath = ":/assets/images/logo.webp";

    explicit LogoPicture(int height, QWidget* parent = nullptr);

    bool hasPicture() const { return !m_picture.isNull(); }
    // Where the picture is drawn, inside the widget.
    QRect pictureRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FittedPicture m_picture;
    int m_height;
};
