#pragma once

#include <QWidget>

#include <memory>

class Navigator;

// The application window: the navigator fills it and banners are drawn above it.
class AppWindow : public QWidget {
    Q_OBJECT
public:
    explicit AppWindow(QWidget* parent = nullptr);
    Navigator& navigator() const { return *m_navigator; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Navigator* m_navigator;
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
};
