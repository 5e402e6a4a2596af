#include "screens/login_screen.h"

#include <QLabel>
#include <QVBoxLayout>

LoginScreen::LoginScreen(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("loginScreen"));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Welcome back"), this);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
}
