#pragma once

#include "app/my_app.h"
#include "core/service_registry.h"
#include "platform/facilities.h"

#include <QTest>

#include <memory>

// Builds the application's window from the facilities installed so far and shows it; true once
// it is exposed.
[[nodiscard]] inline bool openAppWindow(std::unique_ptr<AppWindow>& window) {
    window = MyApp::build();
    window->show();
    return QTest::qWaitForWindowExposed(window.get());
}

// Closes the window and forgets the controllers and facilities it used, so that the next test
// starts from nothing.
inline void closeAppWindow(std::unique_ptr<AppWindow>& window) {
    window.reset();
    ServiceRegistry::clear();
    Facilities::clear();
}
