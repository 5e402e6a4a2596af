#pragma once

#include <QImage>
#include <QPixmap>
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

    bool isAvailable() const { return !m_image.isNull(); }
    const QImage& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    QPixmap m_scaled; // the picture at the size last drawn, so repaints do not rescale
};
