#pragma once

#include <QString>

// What code without widgets (the controllers) may ask of the application window: a banner, a
// named screen. The window's navigator provides it while the window exists; there is none
// before, after, or in a run without a window.
class AppShell {
public:
    enum class Tone { Success, Failure };

    // The window's shell, or nullptr.
    static AppShell* instance();

    // Queues a notification banner in the colour of its tone.
    virtual void showBanner(const QString& title, const QString& message, Tone tone) = 0;
    // Opens the screen of that route name on top, unless it is the current one.
    virtual void openRoute(const QString& routeName) = 0;

    virtual ~AppShell();
    AppShell(const AppShell&) = delete;
    AppShell& operator=(const AppShell&) = delete;

protected:
    // The newest shell is the instance until it goes.
    AppShell();
};
