#include "app/my_app.h"
#include "core/service_registry.h"
#include "credential_fixtures.h"
#include "gui/banner_presenter.h"
#include "gui/banner_widget.h"
#include "gui/gaussian_blur.h"
#include "gui/navigator.h"
#include "platform/facilities.h"
#include "support/app_window.h"

#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>
#include <memory>

// A screen that is one big button, to see whether clicks reach it.
class ButtonScreen : public QWidget {
    Q_OBJECT
public:
    ButtonScreen() {
        button = new QPushButton(QStringLiteral("Beneath"), this);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(button);
    }
    QPushButton* button;
};

// Black and white vertical stripes, 4 px each: sharp detail that a blur turns grey.
class StripeScreen : public QWidget {
    Q_OBJECT
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        for (int x = 0; x < width(); x += 4)
            painter.fillRect(x, 0, 4, height(), (x / 4) % 2 ? Qt::white : Qt::black);
    }
};

class RedScreen : public QWidget {
    Q_OBJECT
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::red); }
};

namespace {
double normalCdf(double x) {
    return 0.5 * std::erfc(-x / std::sqrt(2.0));
}
} // namespace

class TestBanners : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { MyApp::configure(); }

    void init() {
        BannerPresenter::setTimeScaleForTests(1.0);
        // The home screen reads the stored e-mail address.
        installPreferencesIn(m_dataDir.path());
        QVERIFY(openAppWindow(m_window));
    }

    void cleanup() {
        closeAppWindow(m_window);
        BannerPresenter::setTimeScaleForTests(1.0);
    }

    // Across a sharp edge, a Gaussian blur of sigma 7 follows the normal distribution's
    // cumulative curve; flat areas and the image borders keep their colour exactly.
    void blurIsAGaussianOfSigmaSeven_data() {
        QTest::addColumn<bool>("vertical");
        QTest::newRow("across columns") << false;
        QTest::newRow("across rows") << true;
    }

    void blurIsAGaussianOfSigmaSeven() {
        QFETCH(bool, vertical);
        QImage edge(100, 100, QImage::Format_ARGB32_Premultiplied);
        edge.fill(Qt::black);
        QPainter(&edge).fillRect(vertical ? QRect(0, 50, 100, 50) : QRect(50, 0, 50, 100),
                                 Qt::white);
        const QImage blurred = gaussianBlur(edge, 7.0);
        for (int at = 0; at < 100; ++at) {
            const QRgb pixel = vertical ? blurred.pixel(50, at) : blurred.pixel(at, 50);
            const double expected = 255.0 * normalCdf((at - 49.5) / 7.0);
            QVERIFY2(std::abs(qRed(pixel) - expected) <= 1.5,
                     qPrintable(QStringLiteral("at %1: %2, expected %3")
                                    .arg(at)
                                    .arg(qRed(pixel))
                                    .arg(expected)));
            QCOMPARE(qAlpha(pixel), 255);
        }
    }

    // Radius 15, 10 from the sides and the bottom, white text on the caller's colour.
    void bannerShapeAndPlace() {
        BannerPresenter::setTimeScaleForTests(0.1);
        nav().showBanner(QStringLiteral("Title"), QStringLiteral("Message"), Qt::blue);
        QTRY_VERIFY(banner() && banner()->phase() == BannerWidget::Phase::Shown);
        const QRect area = banner()->geometry();
        QCOMPARE(area.left(), 10);
        QCOMPARE(area.right(), m_window->width() - 1 - 10);
        QCOMPARE(area.bottom(), m_window->height() - 1 - 10);

        const QImage shot = m_window->grab().toImage();
        const auto isBlue = [&](int x, int y) { return shot.pixelColor(x, y) == QColor(Qt::blue); };
        QVERIFY(!isBlue(area.left() + 4, area.top() + 4)); // outside the rounded corner
        QVERIFY(isBlue(area.left() + 6, area.top() + 6));
        QVERIFY(isBlue(area.left() + 8, area.center().y()));
        int white = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                white += shot.pixelColor(x, y) == QColor(Qt::white);
        QVERIFY(white > 20);

        m_window->resize(600, 700);
        QCOMPARE(banner()->geometry().left(), 10);
        QCOMPARE(banner()->geometry().right(), 600 - 1 - 10);
        QCOMPARE(banner()->geometry().bottom(), 700 - 1 - 10);
    }

    // With a see-through colour the blurred screen shows through, and it follows the screens
    // as they change beneath the banner (read from what the window really painted).
    void blurShowsWhatLiesBehindAndFollowsScreenChanges() {
        // Slowed down so that the banner surely stays while the screen changes.
        BannerPresenter::setTimeScaleForTests(2.0);
        nav().openScreen<StripeScreen>([] { return new StripeScreen; });
        QTRY_VERIFY(!nav().isAnimating());
        nav().showBanner(QStringLiteral("T"), QStringLiteral("M"), QColor(0, 0, 0, 0));
        QTRY_VERIFY_WITH_TIMEOUT(banner() && banner()->phase() == BannerWidget::Phase::Shown,
                                 10000);
        const QRect area = banner()->geometry();
        const int y = area.center().y();
        const auto painted = [&] {
            return m_window->screen()->grabWindow(m_window->winId()).toImage();
        };
        const auto bannerIsGrey = [&](const QImage& shot) {
            for (int x = area.right() - 60; x < area.right() - 20; ++x) {
                const int red = qRed(shot.pixel(x, y));
                if (red < 100 || red > 155)
                    return false;
            }
            return true;
        };
        QTRY_VERIFY(bannerIsGrey(painted()));
        // Above the banner the stripes stay sharp.
        const QImage shot = painted();
        QVERIFY(qRed(shot.pixel(area.right() - 40, area.top() - 30)) % 255 == 0);

        nav().openScreen<RedScreen>([] { return new RedScreen; });
        QTRY_VERIFY(!nav().isAnimating());
        QTRY_VERIFY(painted().pixelColor(area.right() - 40, y) == QColor(Qt::red));

        // A dialog's dim barrier (fading in through an opacity effect) shows through as well.
        nav().openDialog(new QWidget);
        QTRY_VERIFY(!nav().isAnimating());
        QTRY_VERIFY(qAbs(qRed(painted().pixel(area.right() - 40, y)) - 117) <= 3);
        QCOMPARE(banner()->phase(), BannerWidget::Phase::Shown);
    }

    void goBackClosesOnlyTheBanner() {
        BannerPresenter::setTimeScaleForTests(0.1);
        nav().openNamed(QStringLiteral("/"));
        nav().showBanner(QStringLiteral("Login Success"), QStringLiteral("Login Successful"),
                         QColor::fromRgba(0xFF4CAF50));
        nav().goBack();
        QCOMPARE(banner()->phase(), BannerWidget::Phase::SlidingOut);
        QCOMPARE(nav().currentRouteName(), QStringLiteral("/"));
        // While it slides away the banner is still in the queue, so goBack only closes it.
        nav().goBack();
        QCOMPARE(nav().depth(), 2);
        QTRY_VERIFY(!nav().banners().hasBanners());
        nav().goBack();
        QCOMPARE(nav().stackNames(), QStringList{QStringLiteral("/login")});
    }

    void goBackWithAQueuedBannerShowsTheNextOne() {
        BannerPresenter::setTimeScaleForTests(0.1);
        nav().showBanner(QStringLiteral("first"), QString(), Qt::red);
        nav().showBanner(QStringLiteral("second"), QString(), Qt::red);
        QPointer<BannerWidget> first = banner();
        QCOMPARE(first->title(), QStringLiteral("first"));
        nav().goBack();
        QCOMPARE(first->phase(), BannerWidget::Phase::SlidingOut);
        QTRY_VERIFY(banner() && banner()->title() == QStringLiteral("second"));
        QVERIFY(!first || !first->isVisible());
        QTRY_COMPARE(banner()->phase(), BannerWidget::Phase::Shown);
        QCOMPARE(nav().depth(), 1);
    }

    // At real speed: each banner runs its whole course on its own timer, and the second
    // starts only once the first has slid away.
    void bannersBackToBackShowOneAfterTheOther() {
        QStringList events;
        connect(&nav().banners(), &BannerPresenter::bannerShown, this,
                [&](const QString& title) { events << QStringLiteral("shown ") + title; });
        connect(&nav().banners(), &BannerPresenter::bannerRemoved, this,
                [&](const QString& title) { events << QStringLiteral("removed ") + title; });
        nav().showBanner(QStringLiteral("A"), QStringLiteral("first"), Qt::darkGreen);
        nav().showBanner(QStringLiteral("B"), QStringLiteral("second"), Qt::darkRed);
        QCOMPARE(events, QStringList{QStringLiteral("shown A")});
        QCOMPARE(nav().banners().queuedCount(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(events, (QStringList{"shown A", "removed A", "shown B"}), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(
            events, (QStringList{"shown A", "removed A", "shown B", "removed B"}), 20000);
        QVERIFY(!nav().banners().hasBanners());
    }

    void bannerStaysOverANewScreen() {
        nav().showBanner(QStringLiteral("Login Success"), QStringLiteral("Login Successful"),
                         QColor::fromRgba(0xFF4CAF50));
        nav().openNamed(QStringLiteral("/"));
        QTRY_VERIFY(!nav().isAnimating());
        QVERIFY(banner()->isVisible());
        QCOMPARE(m_window->childAt(banner()->geometry().center()), banner());
        QTRY_COMPARE(banner()->phase(), BannerWidget::Phase::Shown);
        QCOMPARE(m_window->childAt(banner()->geometry().center()), banner());
    }

    // A swipe while the banner slides in is refused; once shown, a tap does nothing (and
    // reaches nothing beneath), clicks elsewhere reach the screen, and a swipe dismisses it.
    void swipeAndTap() {
        // Slowed down so that the first swipe surely falls within the slide.
        BannerPresenter::setTimeScaleForTests(3.0);
        auto* screen = new ButtonScreen;
        nav().openScreen<ButtonScreen>([screen] { return screen; });
        QTRY_VERIFY(!nav().isAnimating());
        QSignalSpy clicks(screen->button, &QPushButton::clicked);
        QWindow* window = m_window->windowHandle();
        const auto visibleCentre = [&] {
            return (banner()->geometry() & m_window->rect()).center();
        };

        nav().showBanner(QStringLiteral("Title"), QStringLiteral("Message"), Qt::darkBlue);
        QTRY_VERIFY(banner()->geometry().top() < m_window->height() - 40);
        QCOMPARE(banner()->phase(), BannerWidget::Phase::SlidingIn);
        QPoint at = visibleCentre();
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        QTest::mouseMove(window, at + QPoint(0, 60));
        QTest::mouseRelease(window, Qt::LeftButton, {}, at + QPoint(0, 60));
        QCOMPARE(banner()->phase(), BannerWidget::Phase::SlidingIn);

        QTRY_COMPARE_WITH_TIMEOUT(banner()->phase(), BannerWidget::Phase::Shown, 10000);
        at = visibleCentre();
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
        QCOMPARE(banner()->phase(), BannerWidget::Phase::Shown);
        QCOMPARE(clicks.size(), 0);
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(at.x(), 20));
        QCOMPARE(clicks.size(), 1);

        const int top = banner()->y();
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        QTest::mouseMove(window, at + QPoint(0, 10));
        QCOMPARE(banner()->y(), top + 10); // follows the finger until the swipe counts
        QTest::mouseMove(window, at + QPoint(0, 40));
        QVERIFY(!nav().banners().hasBanners());
        QTest::mouseRelease(window, Qt::LeftButton, {}, at + QPoint(0, 40));
        QCOMPARE(clicks.size(), 1);
    }

private:
    Navigator& nav() { return m_window->navigator(); }
    BannerWidget* banner() { return nav().banners().currentWidget(); }
    std::unique_ptr<AppWindow> m_window;
    QTemporaryDir m_dataDir;
};

QTEST_MAIN(TestBanners)
#include "test_banners.moc"
