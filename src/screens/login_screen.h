#pragma once

#include <QWidget>

// The screen of the initial route "/login".
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    explicit LoginScreen(QWidget* parent = nullptr);
};
