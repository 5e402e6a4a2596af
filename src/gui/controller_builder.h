#pragma once

#include "core/controller_base.h"
#include "core/service_registry.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <functional>

// Keeps a piece of screen in step with a registered controller. When its host widget is first
// shown it looks the controller up and subscribes to changed(); it then runs the build
// function at once and again on every change until the host is destroyed. The build function
// updates existing widgets in place rather than recreating them, so text fields keep their
// text, focus and cursor across rebuilds. The controller itself is never touched.
class ControllerBuilderBase : public QObject {
    Q_OBJECT
public:
    explicit ControllerBuilderBase(QWidget* host);

    // Runs the build function now (for changes the host makes to its own state).
    void rebuild();
    bool isSubscribed() const { return m_subscribed; }

protected:
    virtual ControllerBase& lookUp() = 0;
    virtual void build() = 0;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void subscribe();
    QPointer<QWidget> m_host;
    bool m_subscribed = false;
};

template <typename T>
class ControllerBuilder : public ControllerBuilderBase {
public:
    ControllerBuilder(QWidget* host, std::function<void(T&)> buildFunction)
        : ControllerBuilderBase(host)
        , m_build(std::move(buildFunction)) {}

    // The controller once subscribed, else nullptr.
    T* controller() const { return m_controller; }

protected:
    ControllerBase& lookUp() override {
        m_controller = &ServiceRegistry::find<T>();
        return *m_controller;
    }
    void build() override {
        if (m_controller)
            m_build(*m_controller);
    }

private:
    std::function<void(T&)> m_build;
    T* m_controller = nullptr;
};
