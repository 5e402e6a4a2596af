#include "app/my_app.h"
#include "controllers/camera_controller.h"
#include "core/service_registry.h"
#include "credential_fixtures.h"
#include "gui/dialog_barrier.h"
#include "gui/navigator.h"
#include "platform/facilities.h"
#include "screens/home_screen.h"
#include "support/app_window.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>
#include <memory>

// A screen with one text field, counting how often it is made.
class SampleScreen : public QWidget {
    Q_OBJECT
public:
    static inline int made = 0;
    explicit SampleScreen(const std::function<void()>& whileMaking = {}) {
        ++made;
        setObjectName(QStringLiteral("sampleScreen"));
        field = new QLineEdit(this);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(field);
        if (whileMaking)
            whileMaking();
    }
    QLineEdit* field;
};

class OtherScreen : public QWidget {
    Q_OBJECT
};

// Dialog content with two buttons, as a confirmation dialog has.
class TwoButtonDialog : public QWidget {
    Q_OBJECT
public:
    TwoButtonDialog() {
        setObjectName(QStringLiteral("twoButtonDialog"));
        setFixedSize(200, 120);
        setAutoFillBackground(true);
        no = new QPushButton(QStringLiteral("No"), this);
        yes = new QPushButton(QStringLiteral("Yes"), this);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(no);
        layout->addWidget(yes);
    }
    QPushButton* no;
    QPushButton* yes;
};

class TestNavigator : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { MyApp::configure(); }

    void init() {
        // The home screen reads the stored e-mail address.
        installPreferencesIn(m_dataDir.path());
        QVERIFY(openAppWindow(m_window));
        QTRY_VERIFY(!nav().isAnimating());
    }

    void cleanup() { closeAppWindow(m_window); }

    // The screen stack over a normal run, checked after every step.
    void stackOverANormalRun() {
        const QString login = QStringLiteral("/login");
        const QString home = QStringLiteral("/");
        const QString sample = QStringLiteral("/SampleScreen");
        auto expect = [&](const QStringList& stack, const QString& current) {
            QCOMPARE(nav().stackNames(), stack);
            QCOMPARE(nav().currentRouteName(), current);
        };
        expect({login}, login);

        nav().goBack(); // nothing lies below
        expect({login}, login);

        nav().openNamed(home);
        expect({login, home}, home);

        QPointer<Route> opened = nav().openScreen<SampleScreen>([] { return new SampleScreen; });
        QVERIFY(opened);
        QSignalSpy closed(opened.data(), &Route::closed);
        expect({login, home, sample}, sample);

        nav().goBack();
        expect({login, home}, home);
        QCOMPARE(closed.size(), 1);

        nav().openDialog(new TwoButtonDialog);
        expect({login, home, QString()}, home);

        QPointer<HomeScreen> homeScreen = m_window->findChild<HomeScreen*>();
        QVERIFY(homeScreen);
        nav().popUntilNamed(login);
        expect({login}, login);
        // The closed routes' widgets go once their transitions have run.
        QTRY_VERIFY(!homeScreen);
        QTRY_VERIFY(!m_window->findChild<TwoButtonDialog*>());
        QTRY_VERIFY(!opened);
        QVERIFY(m_window->findChild<QWidget*>(QStringLiteral("loginScreen"))->isVisible());
    }

    // popUntilNamed never closes the bottom route, even for a name not on the stack.
    void popUntilAnUnknownNameKeepsTheBottomRoute() {
        nav().openNamed(QStringLiteral("/"));
        nav().popUntilNamed(QStringLiteral("/nowhere"));
        QCOMPARE(nav().stackNames(), QStringList{QStringLiteral("/login")});
    }

    void openingTheCurrentRouteDoesNothing() {
        QCOMPARE(nav().openNamed(QStringLiteral("/login")), nullptr);
        QCOMPARE(nav().depth(), 1);

        nav().openNamed(QStringLiteral("/"));
        QCOMPARE(nav().openNamed(QStringLiteral("/")), nullptr);
        QCOMPARE(m_window->findChildren<HomeScreen*>().size(), 1);

        SampleScreen::made = 0;
        nav().openScreen<SampleScreen>([] { return new SampleScreen; });
        QCOMPARE(nav().openScreen<SampleScreen>([] { return new SampleScreen; }), nullptr);
        QCOMPARE(SampleScreen::made, 1);
        QCOMPARE(nav().stackNames(), (QStringList{QStringLiteral("/login"), QStringLiteral("/"),
                                                  QStringLiteral("/SampleScreen")}));
    }

    // Making a screen may open a dialog (a folder picker, say). The new route name already
    // holds while the screen is made, so the dialog sits above it and a second request for
    // the same screen is ignored.
    void screenThatOpensADialogWhileBeingMade() {
        SampleScreen::made = 0;
        QString nameWhileMaking;
        Route* second = reinterpret_cast<Route*>(1);
        nav().openScreen<SampleScreen>([&] {
            return new SampleScreen([&] {
                nameWhileMaking = nav().currentRouteName();
                second = nav().openScreen<SampleScreen>([] { return new SampleScreen; });
                nav().openDialog(new TwoButtonDialog);
            });
        });
        QCOMPARE(nameWhileMaking, QStringLiteral("/SampleScreen"));
        QCOMPARE(second, nullptr);
        QCOMPARE(SampleScreen::made, 1);
        QCOMPARE(nav().stackNames(), (QStringList{QStringLiteral("/login"),
                                                  QStringLiteral("/SampleScreen"), QString()}));
        QTRY_VERIFY(!nav().isAnimating());
        // The dialog is drawn above the screen that opened it.
        QWidget* atCentre = nav().childAt(nav().rect().center());
        QVERIFY(atCentre);
        QVERIFY(atCentre->objectName() == QStringLiteral("twoButtonDialog") ||
                m_window->findChild<TwoButtonDialog*>()->isAncestorOf(atCentre));
        QVERIFY(m_window->findChild<SampleScreen*>()->isVisible());
    }

    void openingSlidesInAndClosingSlidesOut() {
        nav().openNamed(QStringLiteral("/"));
        auto* homeScreen = m_window->findChild<HomeScreen*>();
        // The stack changed at once; the screen arrives from the right afterwards.
        QVERIFY(homeScreen->x() > 0);
        QTRY_COMPARE(homeScreen->pos(), QPoint(0, 0));
        QTRY_VERIFY(!m_window->findChild<QWidget*>(QStringLiteral("loginScreen"))->isVisible());

        QPointer<HomeScreen> closing = homeScreen;
        nav().goBack();
        QCOMPARE(nav().currentRouteName(), QStringLiteral("/login"));
        QVERIFY(m_window->findChild<QWidget*>(QStringLiteral("loginScreen"))->isVisible());
        QVERIFY(closing); // still leaving
        QTRY_VERIFY(closing.isNull() || closing->x() > 0);
        QTRY_VERIFY(!closing);
    }

    void barrierTap_data() {
        QTest::addColumn<bool>("dismissible");
        QTest::newRow("dismissible") << true;
        QTest::newRow("not dismissible") << false;
    }

    void barrierTap() {
        QFETCH(bool, dismissible);
        nav().openDialog(new TwoButtonDialog, dismissible);
        QTRY_VERIFY(!nav().isAnimating());
        QWindow* window = m_window->windowHandle();

        // A tap on the dialog itself (between its buttons' margins) never closes it.
        auto* dialog = m_window->findChild<TwoButtonDialog*>();
        QTest::mouseClick(window, Qt::LeftButton, {}, dialog->mapTo(m_window.get(), QPoint(2, 2)));
        QCOMPARE(nav().depth(), 2);

        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(nav().depth(), dismissible ? 1 : 2);
        QCOMPARE(nav().currentRouteName(), QStringLiteral("/login"));
    }

    // A covered screen is hidden but kept as it was; when it is uncovered it gets the
    // keyboard back where it had it.
    void coveredScreenKeepsItsStateAndFocus() {
        nav().openScreen<SampleScreen>([] { return new SampleScreen; });
        auto* sample = m_window->findChild<SampleScreen*>();
        QCOMPARE(m_window->focusWidget(), sample->field);
        QTest::keyClicks(sample->field, QStringLiteral("kept"));

        nav().openScreen<OtherScreen>([] { return new OtherScreen; });
        QVERIFY(!sample->isAncestorOf(m_window->focusWidget()));
        QTRY_VERIFY(!sample->isVisible());

        nav().goBack();
        QVERIFY(sample->isVisible());
        QCOMPARE(sample->field->text(), QStringLiteral("kept"));
        QCOMPARE(m_window->focusWidget(), sample->field);
    }

    // A dialog takes the keyboard: it gets focus, Tab cycles through its own buttons only,
    // and closing it gives focus back to the screen.
    void dialogKeepsTheKeyboardToItself() {
        nav().openScreen<SampleScreen>([] { return new SampleScreen; });
        auto* sample = m_window->findChild<SampleScreen*>();
        auto* dialog = new TwoButtonDialog;
        nav().openDialog(dialog);
        QCOMPARE(m_window->focusWidget(), dialog->no);
        QTest::keyClick(m_window->windowHandle(), Qt::Key_Tab);
        QCOMPARE(m_window->focusWidget(), dialog->yes);
        QTest::keyClick(m_window->windowHandle(), Qt::Key_Tab);
        QCOMPARE(m_window->focusWidget(), dialog->no);
        QTest::keyClick(m_window->windowHandle(), Qt::Key_Backtab);
        QCOMPARE(m_window->focusWidget(), dialog->yes);

        QTest::keyClick(m_window->windowHandle(), Qt::Key_Escape);
        QCOMPARE(nav().currentRouteName(), QStringLiteral("/SampleScreen"));
        QCOMPARE(nav().depth(), 2);
        QCOMPARE(m_window->focusWidget(), sample->field);
    }

    // Closing screens never touches the controllers: after a logout and a new login the home
    // screen gets the very same controller, with the values it last held.
    void registryKeepsTheControllerAcrossScreens() {
        nav().openNamed(QStringLiteral("/"));
        QPointer<HomeScreen> first = m_window->findChild<HomeScreen*>();
        MyCameraController* controller = &first->controller;
        QCOMPARE(controller, &ServiceRegistry::find<MyCameraController>());
        controller->fishName = QStringLiteral("prawn");

        nav().popUntilNamed(QStringLiteral("/login"));
        QTRY_VERIFY(!first);
        nav().openNamed(QStringLiteral("/"));
        auto* second = m_window->findChild<HomeScreen*>();
        QCOMPARE(&second->controller, controller);
        QCOMPARE(&ServiceRegistry::find<MyCameraController>(), controller);
        QCOMPARE(second->controller.fishName, QStringLiteral("prawn"));
    }

private:
    Navigator& nav() { return m_window->navigator(); }
    std::unique_ptr<AppWindow> m_window;
    QTemporaryDir m_dataDir;
};

QTEST_MAIN(TestNavigator)
#include "test_navigator.moc"
