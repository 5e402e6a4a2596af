#pragma once

#include "gui/banner_widget.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>

// The first-in first-out queue of notification banners. One banner is on screen at a time, in
// the window's top layer above every screen: it slides up from below the bottom edge over 1 s
// (circular ease-out), stays until its 3 s timer (started with the slide) fires or it is
// closed, slides back down over 1 s, and only then does the next one start.
class BannerPresenter : public QObject {
    Q_OBJECT
public:
    static constexpr int slideMs = 1000;
    static constexpr int displayMs = 3000;

    // Tests only: multiplies every banner duration (1 is real time).
    static void setTimeScaleForTests(double scale);

    // `layer` is the widget the banners are drawn on (the window); `backdrop` is what they
    // blur behind them (the navigator).
    BannerPresenter(QWidget* layer, QWidget* backdrop, QObject* parent = nullptr);
    ~BannerPresenter() override;

    void showBanner(const QString& title, const QString& message, const QColor& background);

    // True while a banner is showing or waiting.
    bool hasBanners() const { return !m_queue.empty(); }
    int queuedCount() const { return static_cast<int>(m_queue.size()); }
    // Starts closing the banner on screen (as when its timer fires).
    void closeCurrent();
    // The banner on screen, if any (tests inspect it).
    BannerWidget* currentWidget() const { return m_current; }
    // Puts the banner on screen back on top of its layer's other children.
    void raiseBanner();

Q_SIGNALS:
    void bannerShown(const QString& title);
    void bannerRemoved(const QString& title);

private:
    struct Banner {
        QString title;
        QString message;
        QColor background;
    };
    void startNext();
    void onFinished();

    QPointer<QWidget> m_layer;
    QPointer<QWidget> m_backdrop;
    std::deque<Banner> m_queue;
    QPointer<BannerWidget> m_current;
};
