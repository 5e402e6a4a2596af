/*
 * Queues banners and keeps at most one BannerWidget alive. showBanner appends to the queue and
 * starts a widget only when none is current. The widget's finished signal pops the front entry,
 * schedules the widget's deletion and starts the next banner. While a banner is on screen, it is
 * the front of the queue.
 */
#include "gui/banner_presenter.h"

#include <cmath>

namespace {
double g_timeScale = 1.0;

// E.g. with a scale of 0.01, the 1000 ms slide becomes 10 ms and the 3000 ms display becomes 30
// ms.
int scaled(int ms) {
    return static_cast<int>(std::lround(ms * g_timeScale));
}
} // namespace

void BannerPresenter::setTimeScaleForTests(double scale) {
    g_timeScale = scale;
}

BannerPresenter::BannerPresenter(QWidget* layer, QWidget* backdrop, QObject* parent)
    : QObject(parent)
    , m_layer(layer)
    , m_backdrop(backdrop) {}

BannerPresenter::~BannerPresenter() {
    delete m_current;
}

void BannerPresenter::showBanner(const QString& title, const QString& message,
                                 const QColor& background) {
    // Without a layer a banner could never leave the queue, and goBack would then close
    // banners forever instead of screens.
    if (!m_layer)
        return;
    m_queue.push_back({title, message, background});
    if (!m_current)
        startNext();
}

void BannerPresenter::closeCurrent() {
    if (m_current)
        m_current->dismiss();
}

void BannerPresenter::raiseBanner() {
    if (m_current)
        m_current->raise();
}

void BannerPresenter::startNext() {
    if (m_queue.empty() || !m_layer)
        return;
    const Banner& banner = m_queue.front();
    m_current = new BannerWidget(banner.title, banner.message, banner.background, m_layer,
                                 m_backdrop, {scaled(slideMs), scaled(displayMs)});
    connect(m_current, &BannerWidget::finished, this, &BannerPresenter::onFinished);
    m_current->present();
    Q_EMIT bannerShown(banner.title);
}

void BannerPresenter::onFinished() {
    // Relies on the queue being non-empty; its front is the banner that just finished.
    const QString title = m_queue.front().title;
    m_queue.pop_front();
    // deleteLater rather than delete, because this runs inside the widget's own finished signal.
    if (m_current)
        m_current->deleteLater();
    m_current = nullptr;
    Q_EMIT bannerRemoved(title);
    startNext();
}
