#pragma once

#include "widgets/fitted_picture.h"

#include <QImage>
#include <QWidget>

// The analysis result picture, drawn as large as the room its parent gives allows, keeping its
// proportions. A picture that could not be decoded is shown as a plain notice instead, so a
// broken reply never looks like an empty result.
class ResultPicture : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* unavailableText = "Result picture unavailable";

    explicit ResultPicture(QImage image, QWidget* parent = nullptr);

    // The display of a result picture, as the analysis controller hands it out: a 0 by 0 box
    // for no picture (nullptr), otherwise a ResultPicture (a notice when the image is null).
    static QWidget* display(const QImage* picture);

    bool isAvailable() const { return !m_picture.isNull(); }
    const QImage& image() const { return m_picture.image(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FittedPicture m_picture;
};
