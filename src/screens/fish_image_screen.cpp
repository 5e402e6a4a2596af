#include "screens/fish_image_screen.h"

PhotoWatcher::PhotoWatcher(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("photoWatcher"));
}
