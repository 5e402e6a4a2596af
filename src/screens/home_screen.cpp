#include "screens/home_screen.h"

#include <QLabel>
#include <QVBoxLayout>

HomeScreen::HomeScreen(MyCameraController& cameraController, QWidget* parent)
    : QWidget(parent)
    , controller(cameraController) {
    setObjectName(QStringLiteral("homeScreen"));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Choose a model"), this);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
}
