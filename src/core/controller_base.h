#pragma once

#include <QObject>

// Common base of the controllers: holds data that screens show and tells them when it changed.
// Listeners connected to changed() run in the order they subscribed.
class ControllerBase : public QObject {
    Q_OBJECT
public:
    explicit ControllerBase(QObject* parent = nullptr);

    void notifyChanged();

Q_SIGNALS:
    void changed();
};
