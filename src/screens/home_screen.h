#pragma once

#include <QWidget>

class MyCameraController;

// The signed-in operator's screen, route "/".
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit HomeScreen(MyCameraController& controller, QWidget* parent = nullptr);

    MyCameraController& controller;
};
