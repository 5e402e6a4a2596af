#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class Navigator;
class Route;

// The application window: the navigator fills it and banners are drawn above it.
class AppWindow : public QWidget {
    Q_OBJECT
public:
    explicit AppWindow(QWidget* parent = nullptr);
    Navigator& navigator() const { return *m_navigator; }

    // Photos that wait in the folders watched on its screens, not yet under way.
    int waitingPhotos() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // With photos waiting, asks first, as leaving a watched folder does (No by default).
    void closeEvent(QCloseEvent* event) override;

private:
    Navigator* m_navigator;
    bool m_closeConfirmed = false;
    QPointer<Route> m_closeDialog;
};

// The application's fixed configuration: title, theme, locale, text direction, initial route
// and initial binding.
struct MyApp {
    static constexpr const char* title = "Zelbrin App";

    // Applies what belongs to the whole process: names, theme, locale, fonts.
    static void configure();

    // Runs the initial binding (both controllers exist before any screen), then makes the
    // window with the initial route open.
    static std::unique_ptr<AppWindow> build();

    // At the end of the run, before the window goes: every watch ends, what waits is kept as
    // not sent, and the photos under way get a few seconds to finish.
    static void finish(AppWindow& window);
};
