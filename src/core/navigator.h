#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class BannerPresenter;
class QPropertyAnimation;

// One open route on the navigator's stack. Screens carry a name ("/", "/login",
// "/PhotoWatcher"); dialogs carry none. closed() is emitted once, when the route leaves the
// stack, just before its widget is deleted.
class Route : public QObject {
    Q_OBJECT
public:
    Route(QString name, QWidget* widget, bool isDialog, QObject* parent);
    const QString& name() const { return m_name; }
    QWidget* widget() const { return m_widget; }
    bool isDialog() const { return m_isDialog; }

Q_SIGNALS:
    void closed();

private:
    friend class Navigator;
    QString m_name;
    QPointer<QWidget> m_widget;
    bool m_isDialog;
};

// The application's stack of routes: screens fill it, dialogs are drawn inside it over a
// dimmed barrier. Every operation changes the stack at once; transitions animate afterwards.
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

    // Opens the screen that `make` creates, named "/" + T's class name, unless that name is
    // already the current route name (then nothing is constructed and nullptr is returned).
    template <typename T>
    Route* openScreen(const std::function<T*()>& make) {
        const QString name = QLatin1Char('/') + QLatin1String(T::staticMetaObject.className());
        if (name == currentRouteName())
            return nullptr;
        return pushScreen(name, [&make]() -> QWidget* { return make(); });
    }

    // Opens the route table's screen for `name` on top, unless it is the current route.
    Route* openNamed(const QString& name);

    // Closes the showing banner if there is one; otherwise closes the top route if another
    // lies below it.
    void goBack();

    // Closes routes from the top, screens and dialogs alike, until the top route has `name`.
    void popUntilNamed(const QString& name);

    // Closes the top route (a dialog's own buttons use this).
    void pop();

    // Shows `content` centred over a dimmed barrier that covers the whole navigator. A tap on
    // the barrier closes the dialog when `barrierDismissible`.
    Route* openDialog(QWidget* content, bool barrierDismissible = true);

    // Appends a banner to the queue (see BannerPresenter).
    void showBanner(const QString& title, const QString& message, const QColor& background);

    QString currentRouteName() const { return m_currentRouteName; }
    // Route names from the bottom up; "" for a dialog.
    QStringList stackNames() const;
    int depth() const { return static_cast<int>(m_stack.size()); }
    Route* topRoute() const;
    BannerPresenter& banners() const { return *m_banners; }

Q_SIGNALS:
    void stackChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Route* pushScreen(const QString& name, const std::function<QWidget*()>& make);
    Route* push(Route* route);
    void removeTop();
    void updateCurrentRouteName();
    void layoutRoutes();

    RouteTable m_routes;
    std::vector<Route*> m_stack;
    QString m_currentRouteName;
    BannerPresenter* m_banners = nullptr;
};
