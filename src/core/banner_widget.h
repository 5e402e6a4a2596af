#pragma once

#include <QWidget>

// One notification banner as drawn on screen.
class BannerWidget : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};
