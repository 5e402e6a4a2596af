/*
 * Keeps banners in a queue. showBanner appends the title, message and colour at the back, and
 * closeCurrent drops the front entry, doing nothing when the queue is empty.
 */
#include "core/banner_presenter.h"

#include "core/banner_widget.h"

BannerPresenter::BannerPresenter(QWidget* layer, QWidget* backdrop, QObject* parent)
    : QObject(parent)
    , m_layer(layer)
    , m_backdrop(backdrop) {}

void BannerPresenter::showBanner(const QString& title, const QString& message,
                                 const QColor& background) {
    m_queue.push_back({title, message, background});
}

void BannerPresenter::closeCurrent() {
    if (!m_queue.empty())
        m_queue.pop_front();
}

void BannerPresenter::startNext() {}

void BannerPresenter::onRemoved() {}
