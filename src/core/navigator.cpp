/*
 * Keeps the window's stack of routes. Each pushed widget is reparented to the navigator, sized to
 * its full area and shown; each removal emits the route's closed() and defers deleting it. The
 * current route name is that of the topmost screen, ignoring dialogs, and is recomputed on every
 * push and removal.
 */
#include "core/navigator.h"

#include "core/banner_presenter.h"

#include <QResizeEvent>

namespace {
Navigator* g_instance = nullptr;
}

Route::Route(QString name, QWidget* widget, bool isDialog, QObject* parent)
    : QObject(parent)
    , m_name(std::move(name))
    , m_widget(widget)
    , m_isDialog(isDialog) {}

Navigator::Navigator(RouteTable routes, QWidget* parent)
    : QWidget(parent)
    , m_routes(std::move(routes))
    , m_banners(new BannerPresenter(parent ? parent : this, this, this)) {
    setObjectName(QStringLiteral("navigator"));
    g_instance = this;
}

Navigator::~Navigator() {
    if (g_instance == this)
        g_instance = nullptr;
}

Navigator* Navigator::instance() {
    return g_instance;
}

Route* Navigator::openNamed(const QString& name) {
    // Reopening the screen that is already current changes nothing, and an unknown name also
    // returns nullptr with the stack untouched.
    if (name == m_currentRouteName)
        return nullptr;
    const auto found = m_routes.find(name);
    if (found == m_routes.end())
        return nullptr;
    return pushScreen(name, found->second);
}

Route* Navigator::pushScreen(const QString& name, const std::function<QWidget*()>& make) {
    // The name is taken before the screen is made: making it may open a dialog.
    auto* route = new Route(name, nullptr, false, this);
    m_stack.push_back(route);
    updateCurrentRouteName();
    QWidget* widget = make();
    widget->setParent(this);
    route->m_widget = widget;
    layoutRoutes();
    widget->show();
    Q_EMIT stackChanged();
    return route;
}

Route* Navigator::push(Route* route) {
    m_stack.push_back(route);
    route->widget()->setParent(this);
    layoutRoutes();
    route->widget()->show();
    route->widget()->raise();
    updateCurrentRouteName();
    Q_EMIT stackChanged();
    return route;
}

Route* Navigator::openDialog(QWidget* content, bool) {
    return push(new Route(QString(), content, true, this));
}

void Navigator::goBack() {
    // A showing banner takes the back action first; the bottom route is never removed here, so
    // goBack on a one-route stack does nothing.
    if (m_banners->hasBanners()) {
        m_banners->closeCurrent();
        return;
    }
    if (m_stack.size() > 1)
        pop();
}

void Navigator::pop() {
    if (!m_stack.empty())
        removeTop();
}

void Navigator::popUntilNamed(const QString& name) {
    // A dialog is removed even though its empty name might match, and when no screen has the name
    // the stack ends up empty.
    while (!m_stack.empty() && (m_stack.back()->isDialog() || m_stack.back()->name() != name))
        removeTop();
}

void Navigator::removeTop() {
    Route* route = m_stack.back();
    m_stack.pop_back();
    // The name is updated before closed() is emitted, so listeners already see the stack without
    // this route; deleteLater keeps the widget alive until control returns to the event loop.
    updateCurrentRouteName();
    Q_EMIT route->closed();
    if (route->widget())
        route->widget()->deleteLater();
    route->deleteLater();
    Q_EMIT stackChanged();
}

void Navigator::showBanner(const QString& title, const QString& message, const QColor& background) {
    m_banners->showBanner(title, message, background);
}

QStringList Navigator::stackNames() const {
    QStringList names;
    for (const Route* route : m_stack)
        names << route->name();
    return names;
}

Route* Navigator::topRoute() const {
    return m_stack.empty() ? nullptr : m_stack.back();
}

void Navigator::updateCurrentRouteName() {
    // Example: a stack of "/", "/login" and a dialog gives "/login"; an empty stack, or one
    // holding only dialogs, gives an empty name.
    for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it) {
        if (!(*it)->isDialog()) {
            m_currentRouteName = (*it)->name();
            return;
        }
    }
    m_currentRouteName.clear();
}

void Navigator::resizeEvent(QResizeEvent* event) {
    layoutRoutes();
    QWidget::resizeEvent(event);
}

void Navigator::layoutRoutes() {
    // Every route on the stack, covered ones included, fills the whole navigator.
    for (Route* route : m_stack) {
        if (route->widget())
            route->widget()->setGeometry(rect());
    }
}
