#pragma once

#include <QLabel>

// The application's logo at a given height, its width following the picture's proportions.
class LogoLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr const char* picturePath = ":/assets/images/logo.webp";

    explicit LogoLabel(int height, QWidget* parent = nullptr);
};
