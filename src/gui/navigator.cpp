/*
 * Keeps a stack of Route objects, each with a frame: the screen widget itself, or a DialogBarrier
 * around a dialog's content. Every open or close changes m_stack at once and only then animates
 * the frame's offset. Opening runs through pushScreen or openDialog into attach, which sizes,
 * orders, shows, animates and focuses the frame. Closing runs through removeTop, or through
 * discard for a screen that could not be made. Routes that animate out wait in m_closing until
 * their transition ends and are then deleted, while updateVisibility hides screens covered by a
 * settled screen and focus is saved and restored per route.
 */
#include "gui/navigator.h"

#include "core/app_shell.h"
#include "core/debug_output.h"
#include "gui/banner_presenter.h"
#include "gui/dialog_barrier.h"
#include "utils/constants.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QResizeEvent>
#include <QVariantAnimation>

#include <algorithm>

namespace {
// Set by the most recently constructed navigator and cleared only by that same navigator's
// destructor.
Navigator* g_instance = nullptr;

// The widgets of `frame` that Tab can reach, in focus-chain order.
QList<QWidget*> tabStops(QWidget* frame) {
    QList<QWidget*> stops;
    // Walks the window's focus chain from just after the frame until it wraps back to it. It keeps
    // descendants that take Tab focus, are enabled and would be visible if the frame were shown.
    for (QWidget* widget = frame->nextInFocusChain(); widget && widget != frame;
         widget = widget->nextInFocusChain()) {
        if (frame->isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus) &&
            widget->isEnabled() && widget->isVisibleTo(frame))
            stops << widget;
    }
    return stops;
}

// The same test as tabStops but without the focus-policy check, so a saved or requested widget
// need not be reachable by Tab.
bool canTakeFocus(QWidget* widget, QWidget* frame) {
    return widget && frame->isAncestorOf(widget) && widget->isEnabled() &&
           widget->isVisibleTo(frame);
}

// The navigator as the controllers see it.
class NavigatorShell final : public AppShell {
public:
    explicit NavigatorShell(Navigator& navigator)
        : m_navigator(navigator) {}

    void showBanner(const QString& title, const QString& message, Tone tone) override {
        // Success maps to green and every other tone to red.
        m_navigator.showBanner(title, message,
                               tone == Tone::Success ? Constants::successGreen
                                                     : Constants::failureRed);
    }
    void openRoute(const QString& routeName) override { m_navigator.openNamed(routeName); }

private:
    Navigator& m_navigator;
};
} // namespace

Navigator::Navigator(RouteTable routes, QWidget* parent)
    : QWidget(parent)
    , m_routes(std::move(routes)) {
    setObjectName(QStringLiteral("navigator"));
    // Banners belong to the window's top layer, above the navigator, and blur what the
    // navigator draws.
    m_banners = new BannerPresenter(parent ? parent : this, this, this);
    m_shell = std::make_unique<NavigatorShell>(*this);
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
    // Reopening the current route returns nullptr; a name lower in the stack can still be pushed
    // again.
    if (name == m_currentRouteName)
        return nullptr;
    const auto found = m_routes.find(name);
    if (found == m_routes.end()) {
        debugPrint(QStringLiteral("No route named \"%1\"").arg(name));
        return nullptr;
    }
    return pushScreen(name, found->second);
}

Route* Navigator::pushScreen(const QString& name, const std::function<QWidget*()>& make) {
    // Focus must be saved before the push, while topRoute is still the route being covered.
    saveFocusOfTop();
    auto* route = new Route(name, false, this);
    // The route is pushed and named before make runs. A dialog opened by make therefore stacks
    // above it, and currentRouteName already reports the new name.
    m_stack.push_back(route);
    updateCurrentRouteName();
    Q_EMIT stackChanged();

    // Making the screen may open a dialog above it, or (through a nested event loop such as a
    // modal folder picker) even close it again.
    QPointer<Route> guard(route);
    QWidget* widget = nullptr;
    try {
        widget = make();
    } catch (...) {
        // A throwing factory leaves no half-made route on the stack; the exception still
        // propagates.
        if (guard && !guard->isClosed())
            discard(guard);
        throw;
    }
    // The route is abandoned when it was deleted or closed during make, or when make returned
    // nullptr. A widget made for an abandoned route is deleted later.
    if (!guard || guard->isClosed() || !widget) {
        if (widget)
            widget->deleteLater();
        if (guard && !guard->isClosed())
            discard(guard);
        return nullptr;
    }
    widget->setParent(this);
    // Screens are opaque, so the one beneath never shows through during a transition.
    widget->setAutoFillBackground(true);
    // For a screen, the widget serves as both content and frame.
    attach(route, widget, widget);
    return route;
}

Route* Navigator::openDialog(QWidget* content, bool barrierDismissible, QWidget* initialFocus) {
    saveFocusOfTop();
    auto* route = new Route(QString(), true, this);
    // Storing initialFocus as the saved focus makes moveFocusToTop try it first.
    route->m_savedFocus = initialFocus;
    m_stack.push_back(route);
    auto* barrier = new DialogBarrier(content, barrierDismissible, this);
    QPointer<Route> guard(route);
    // The guard and top check make a tap on a barrier do nothing once its route has closed or
    // another route lies above it.
    connect(barrier, &DialogBarrier::dismissRequested, this, [this, guard] {
        if (guard && !m_stack.empty() && m_stack.back() == guard)
            removeTop();
    });
    attach(route, content, barrier);
    Q_EMIT stackChanged();
    return route;
}

void Navigator::attach(Route* route, QWidget* content, QWidget* frame) {
    route->m_widget = content;
    route->m_frame = frame;
    // Every frame covers the whole navigator; startEnter then moves or fades it from there.
    frame->setGeometry(rect());
    placeInZOrder(route);
    frame->show();
    // The entering flag is set before updateVisibility, so the screen beneath stays visible while
    // the new one slides in.
    startEnter(route);
    updateVisibility();
    moveFocusToTop();
}

// Removes a route that never became a proper one (its screen could not be made).
void Navigator::discard(Route* route) {
    // A route no longer on the stack is left alone. A discarded route gets no exit transition and
    // is deleted on the next event-loop pass.
    const auto found = std::find(m_stack.begin(), m_stack.end(), route);
    if (found == m_stack.end())
        return;
    m_stack.erase(found);
    route->m_closed = true;
    updateCurrentRouteName();
    Q_EMIT route->closed();
    route->deleteLater();
    Q_EMIT stackChanged();
}

void Navigator::goBack() {
    if (m_banners->hasBanners()) {
        m_banners->closeCurrent();
        return;
    }
    pop();
}

void Navigator::pop() {
    if (m_stack.size() > 1)
        removeTop();
}

void Navigator::popUntilNamed(const QString& name) {
    // Dialogs are always closed, even above the named screen. With the stack ["/", "/a", dialog,
    // "/b"], popUntilNamed("/a") closes "/b" and the dialog; an unknown name stops at the bottom
    // route.
    while (m_stack.size() > 1 && (m_stack.back()->isDialog() || m_stack.back()->name() != name))
        removeTop();
}

void Navigator::removeTop() {
    // Expects a non-empty stack; pop checks for more than one route, and the barrier lambda checks
    // the top.
    Route* route = m_stack.back();
    m_stack.pop_back();
    route->m_closed = true;
    updateCurrentRouteName();
    // The route is already off m_stack, so updateVisibility no longer touches its frame and shows
    // the settled screen beneath at once.
    startExit(route);
    updateVisibility();
    moveFocusToTop();
    Q_EMIT route->closed();
    Q_EMIT stackChanged();
}

void Navigator::startEnter(Route* route) {
    route->m_entering = true;
    // An offset of 1 is fully out. It is applied before the event loop paints, so the frame never
    // appears in place first.
    route->m_offset = 1.0;
    applyOffset(route);
    QPointer<Route> guard(route);
    animate(route, 0.0, [this, guard] {
        if (!guard)
            return;
        // Once arrival ends, updateVisibility may hide the screens this one now covers.
        guard->m_entering = false;
        updateVisibility();
    });
}

void Navigator::startExit(Route* route) {
    QWidget* frame = route->m_frame;
    route->m_entering = false;
    // A hidden frame is covered by another screen, so it is deleted at once without a transition.
    if (!frame || !frame->isVisibleTo(this)) {
        // Nothing to see: a covered screen goes at once.
        if (frame)
            frame->deleteLater();
        route->deleteLater();
        return;
    }
    // A closing route takes no more input; the route beneath is live at once.
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_closing.push_back(route);
    // Capturing the raw route works because the finished connection uses the route as its context
    // and is dropped if the route dies first.
    animate(route, 1.0, [this, route] {
        m_closing.erase(std::remove(m_closing.begin(), m_closing.end(), route), m_closing.end());
        if (route->m_frame)
            route->m_frame->deleteLater();
        route->deleteLater();
    });
}

void Navigator::animate(Route* route, qreal to, const std::function<void()>& done) {
    // A new transition starts from the current offset. Closing a route that is still at 0.4 while
    // entering reverses it from 0.4 to 1 over the full duration.
    if (route->m_transition)
        route->m_transition->stop();
    // The animation is a child of the route and deletes itself when stopped, which clears the
    // QPointer m_transition.
    auto* transition = new QVariantAnimation(route);
    transition->setStartValue(route->m_offset);
    transition->setEndValue(to);
    transition->setDuration(pageTransitionMs);
    transition->setEasingCurve(QEasingCurve::OutQuad);
    connect(transition, &QVariantAnimation::valueChanged, route, [this, route](const QVariant& v) {
        route->m_offset = v.toReal();
        applyOffset(route);
    });
    connect(transition, &QVariantAnimation::finished, route, done);
    route->m_transition = transition;
    transition->start(QAbstractAnimation::DeleteWhenStopped);
}

void Navigator::applyOffset(Route* route) {
    QWidget* frame = route->m_frame;
    if (!frame)
        return;
    if (!route->isDialog()) {
        // At offset 0.25 on an 800-pixel-wide navigator, the screen sits at x = 200.
        frame->move(qRound(route->m_offset * width()), 0);
        return;
    }
    // Dialogs fade; the effect exists only while they do, as it renders through a pixmap.
    if (route->m_offset <= 0.0) {
        frame->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(frame->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(frame);
        frame->setGraphicsEffect(effect);
    }
    // At offset 0.3, the dialog is drawn at opacity 0.7.
    effect->setOpacity(1.0 - route->m_offset);
}

void Navigator::placeInZOrder(Route* route) {
    const auto at = std::find(m_stack.begin(), m_stack.end(), route);
    // The frame goes under the nearest route above that has a frame. A route on top, or one not on
    // the stack, is raised instead, and the banner is kept above it.
    for (auto above = at == m_stack.end() ? at : at + 1; above != m_stack.end(); ++above) {
        if ((*above)->m_frame) {
            route->m_frame->stackUnder((*above)->m_frame);
            return;
        }
    }
    route->m_frame->raise();
    m_banners->raiseBanner();
}

// Everything from the topmost screen that has finished arriving upwards is shown; what lies
// below it is covered and hidden (but kept).
void Navigator::updateVisibility() {
    // Scans from the top for a non-dialog with a frame that is not entering. With [A, B entering],
    // base is A and both show; once B settles, A is hidden. If no route matches, base stays 0 and
    // every frame shows.
    size_t base = 0;
    for (size_t i = m_stack.size(); i-- > 0;) {
        const Route* route = m_stack[i];
        if (!route->isDialog() && route->m_frame && !route->m_entering) {
            base = i;
            break;
        }
    }
    for (size_t i = 0; i < m_stack.size(); ++i) {
        if (QWidget* frame = m_stack[i]->m_frame)
            frame->setVisible(i >= base);
    }
}

void Navigator::saveFocusOfTop() {
    Route* top = topRoute();
    // Only focus inside the top route's frame is saved.
    QWidget* focused = window()->focusWidget();
    if (top && top->m_frame && top->m_frame->isAncestorOf(focused))
        top->m_savedFocus = focused;
}

// The top route gets the keyboard: where its focus was when it was covered, else the widget
// it asked for itself, else its first tab stop, else the route as a whole (so that no
// covered screen keeps receiving keys).
void Navigator::moveFocusToTop() {
    Route* top = topRoute();
    if (!top || !top->m_frame)
        return;
    QWidget* frame = top->m_frame;
    QWidget* target = top->m_savedFocus;
    if (!canTakeFocus(target, frame))
        target = frame->focusWidget();
    if (!canTakeFocus(target, frame)) {
        const QList<QWidget*> stops = tabStops(frame);
        target = stops.isEmpty() ? frame : stops.first();
    }
    target->setFocus(Qt::OtherFocusReason);
}

bool Navigator::focusNextPrevChild(bool next) {
    Route* top = topRoute();
    if (!top || !top->m_frame)
        return QWidget::focusNextPrevChild(next);
    const QList<QWidget*> stops = tabStops(top->m_frame);
    // Returning true keeps focus from leaving the top route even when it has no tab stops.
    if (stops.isEmpty())
        return true;
    const qsizetype count = stops.size();
    // The index is -1 when focus lies outside the top route, and the first or last stop is then
    // chosen.
    const qsizetype current = stops.indexOf(window()->focusWidget());
    qsizetype target = 0;
    if (current < 0)
        target = next ? 0 : count - 1;
    else
        target = (current + (next ? 1 : count - 1)) % count;
    stops[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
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

bool Navigator::isAnimating() const {
    // Routes in m_closing are still animating out.
    if (!m_closing.empty())
        return true;
    return std::any_of(m_stack.begin(), m_stack.end(), [](const Route* route) {
        return route->m_transition && route->m_transition->state() == QAbstractAnimation::Running;
    });
}

void Navigator::updateCurrentRouteName() {
    // Takes the topmost non-dialog name; the name is empty when the stack is empty or holds only
    // dialogs.
    for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it) {
        if (!(*it)->isDialog()) {
            m_currentRouteName = (*it)->name();
            return;
        }
    }
    m_currentRouteName.clear();
}

void Navigator::resizeEvent(QResizeEvent* event) {
    // Closing frames are resized too, and the offset is reapplied because a screen's x position
    // scales with the width.
    for (const auto* routes : {&m_stack, &m_closing}) {
        for (Route* route : *routes) {
            if (route->m_frame) {
                route->m_frame->resize(size());
                applyOffset(route);
            }
        }
    }
    QWidget::resizeEvent(event);
}
