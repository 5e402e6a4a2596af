#pragma once

#include "gui/route.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

class AppShell;
class BannerPresenter;

// The application's stack of routes. Screens fill the navigator; dialogs are drawn inside it
// over a dimmed barrier. Every operation changes the stack at once; the page transition
// (300 ms, quadratic ease-out) runs afterwards, and a closed route's widget is deleted when
// its transition ends. Screens covered by another screen are hidden but kept, with their
// state, until they are closed themselves.
class Navigator : public QWidget {
    Q_OBJECT
public:
    using ScreenFactory = std::function<QWidget*()>;
    using RouteTable = std::map<QString, ScreenFactory>;

    static constexpr int pageTransitionMs = 300;

    explicit Navigator(RouteTable routes, QWidget* parent = nullptr);
    ~Navigator() override;

    // The navigator of the application window; nullptr before it exists.
    static Navigator* instance();

    // The route name of screen class T: "/" followed by its class name.
    template <typename T>
    static QString screenRouteName() {
        return QLatin1Char('/') + QLatin1String(T::staticMetaObject.className());
    }

    // Opens the screen that `make` creates, named after T, unless that name is already the
    // current route name: then nothing is constructed and nullptr is returned. The name is
    // taken before `make` runs, because making a screen may itself open a dialog. The
    // returned route emits closed() when the screen closes; it is deleted shortly after, so
    // hold it in a QPointer.
    template <typename T, typename Make>
    Route* openScreen(Make&& make) {
        static_assert(std::is_convertible_v<std::invoke_result_t<Make&>, T*>,
                      "the function must make a T");
        const QString name = screenRouteName<T>();
        if (name == m_currentRouteName)
            return nullptr;
        return pushScreen(name, [&make]() -> QWidget* { return static_cast<T*>(make()); });
    }

    // Opens the route table's screen for `name` on top, unless it is the current route.
    Route* openNamed(const QString& name);

    // Closes the banner on screen if the banner queue is not empty; otherwise closes the top
    // route if another lies below it.
    void goBack();

    // Closes routes from the top, screens and dialogs alike, until the top route is the screen
    // named `name`. The bottom route is never closed.
    void popUntilNamed(const QString& name);

    // Closes the top route (a dialog's own buttons use this) unless it is the only one.
    void pop();

    // Shows `content` centred over a dimmed barrier that covers the whole navigator. A tap on
    // the barrier, or Escape, closes the dialog when `barrierDismissible`. The navigator takes
    // ownership of `content`. The keyboard goes to `initialFocus` (a widget of `content`), else
    // to its first tab stop.
    Route* openDialog(QWidget* content, bool barrierDismissible = true,
                      QWidget* initialFocus = nullptr);

    // Appends a banner to the banner queue (see BannerPresenter).
    void showBanner(const QString& title, const QString& message, const QColor& background);

    // The name of the topmost screen; dialogs do not change it.
    QString currentRouteName() const { return m_currentRouteName; }
    // Route names from the bottom up; "" for a dialog.
    QStringList stackNames() const;
    int depth() const { return static_cast<int>(m_stack.size()); }
    Route* topRoute() const;
    BannerPresenter& banners() const { return *m_banners; }
    // True while an opening or closing transition runs.
    bool isAnimating() const;

Q_SIGNALS:
    void stackChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Tab and Backtab cycle through the top route only: a dialog keeps the keyboard to itself.
    bool focusNextPrevChild(bool next) override;

private:
    Route* pushScreen(const QString& name, const std::function<QWidget*()>& make);
    void attach(Route* route, QWidget* content, QWidget* frame);
    void discard(Route* route);
    void removeTop();
    void startEnter(Route* route);
    void startExit(Route* route);
    void animate(Route* route, qreal to, const std::function<void()>& done);
    void applyOffset(Route* route);
    void placeInZOrder(Route* route);
    void updateVisibility();
    void saveFocusOfTop();
    void moveFocusToTop();
    void updateCurrentRouteName();

    RouteTable m_routes;
    std::vector<Route*> m_stack;
    // Routes that left the stack and are still animating out.
    std::vector<Route*> m_closing;
    QString m_currentRouteName;
    BannerPresenter* m_banners = nullptr;
    // What the controllers reach the window through.
    std::unique_ptr<AppShell> m_shell;
};
