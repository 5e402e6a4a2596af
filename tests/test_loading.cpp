/*
 * Tests the loading panel on its own. The caption is shown with a leading space, in white and in
 * the application font. The panel's state is centred in its room at 200 by 200 at most, with its
 * surface inset from it. The animation runs only while the panel is shown, and the animation and
 * caption stand as one column centred on the surface.
 */
#include "app/my_app.h"
#include "widgets/loading.h"

#include <QLabel>
#include <QMovie>
#include <QtTest>

#include <cmath>

// The loading panel on its own.
class TestLoading : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { MyApp::configure(); }

    void caption_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // A single space is put before the text, even when the text is empty.
        QTest::newRow("loading") << "Loading..."
                                 << " Loading...";
        QTest::newRow("empty") << ""
                               << " ";
    }

    void caption() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        Loading loading(text);
        QCOMPARE(loading.state().caption().text(), shown);
        QCOMPARE(loading.state().caption().palette().color(QPalette::WindowText),
                 QColor(Qt::white));
        // Both the pixel size and the point size match the application font, so the caption sets
        // no size of its own.
        QCOMPARE(loading.state().caption().font().pixelSize(), QApplication::font().pixelSize());
        QCOMPARE(loading.state().caption().font().pointSizeF(), QApplication::font().pointSizeF());
    }

    void box_data() {
        QTest::addColumn<QSize>("room");
        QTest::addColumn<QRect>("box");
        // Centred: x = (480 - 200) / 2 = 140 and y = (328 - 200) / 2 = 64.
        QTest::newRow("roomy") << QSize(480, 328) << QRect(140, 64, 200, 200);
        QTest::newRow("exactly 200") << QSize(200, 200) << QRect(0, 0, 200, 200);
        // Only 150 high, so the box shrinks to 150 and starts at the top, while staying 200 wide
        // and centred across.
        QTest::newRow("low") << QSize(480, 150) << QRect(140, 0, 200, 150);
        // The box takes the whole room when the room is smaller than 200 both ways.
        QTest::newRow("narrow and low") << QSize(120, 90) << QRect(0, 0, 120, 90);
    }

    // Centred in its room, 200 by 200 at most; the surface fills the box less its margins, and
    // the animation plays at its own size while shown.
    void box() {
        QFETCH(QSize, room);
        QFETCH(QRect, box);
        QWidget host;
        host.resize(room);
        auto* loading = new Loading(QStringLiteral("Loading..."), &host);
        // The panel fills the host; the box geometry is read inside the panel.
        loading->setGeometry(QRect(QPoint(), room));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        _LodingIndState& state = loading->state();
        QCOMPARE(state.geometry(), box);
        // The surface fills the box less the horizontal and vertical insets on each side.
        QCOMPARE(state.surface().geometry(),
                 QRect(QPoint(), box.size())
                     .adjusted(_LodingIndState::horizontalInset, _LodingIndState::verticalInset,
                               -_LodingIndState::horizontalInset, -_LodingIndState::verticalInset));
        QVERIFY(state.movie().isValid());
        QCOMPARE(state.animation().size(), state.movie().currentImage().size());
        QCOMPARE(state.movie().state(), QMovie::Running);
        host.hide();
        // Hiding the host stops the movie, so a hidden panel does not keep animating.
        QCOMPARE(state.movie().state(), QMovie::NotRunning);
    }

    // With room for all of it, the column stands centred on the surface: animation, a gap of
    // 20, the caption.
    void column() {
        Loading loading(QStringLiteral("Loading..."));
        loading.resize(400, 300);
        loading.show();
        QVERIFY(QTest::qWaitForWindowExposed(&loading));
        _LodingIndState& state = loading.state();
        const QRect animation = state.animation().geometry();
        const QRect caption = state.caption().geometry();
        // The gap runs from the pixel after the animation's bottom() to the caption's top.
        QCOMPARE(caption.top() - animation.bottom() - 1, _LodingIndState::gap);
        const int surfaceCentre = state.surface().width() / 2;
        QVERIFY(std::abs(animation.center().x() - surfaceCentre) <= 1);
        QVERIFY(std::abs(caption.center().x() - surfaceCentre) <= 1);
        const int above = animation.top();
        const int below = state.surface().height() - caption.bottom() - 1;
        // The space above the animation and below the caption differ by one pixel at most, so the
        // column is centred vertically.
        QVERIFY(std::abs(above - below) <= 1);
    }
};

QTEST_MAIN(TestLoading)

#include "test_loading.moc"
