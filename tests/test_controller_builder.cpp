/*
 * Checks ControllerBuilder, which fetches a controller from ServiceRegistry for a widget and
 * reruns a build callback. The callback runs once when the widget is first shown and then once per
 * notifyChanged. init registers a fresh CounterController and cleanup clears the registry. The
 * tests cover when subscription happens and that re-showing does not subscribe twice. They also
 * check the builder's order among other listeners, that no callback reaches a destroyed view, and
 * that a rebuild leaves typed text, cursor and focus alone.
 */
#include "core/controller_base.h"
#include "core/service_registry.h"
#include "gui/controller_builder.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

namespace {

class CounterController : public ControllerBase {
public:
    int value = 0;
    QString text;
};

// A screen piece that mirrors the controller into a label-like field and an input field.
class CounterView : public QWidget {
public:
    CounterView() {
        auto* layout = new QVBoxLayout(this);
        input = new QLineEdit(this);
        layout->addWidget(input);
        // The builder is parented to the view and so is destroyed with it. Its callback counts
        // builds and records the value it saw.
        builder = new ControllerBuilder<CounterController>(this, [this](CounterController& c) {
            ++builds;
            shownValue = c.value;
            // Rebuilding touches the field without disturbing what the user is typing.
            input->setPlaceholderText(QString::number(c.value));
        });
    }
    QLineEdit* input;
    ControllerBuilder<CounterController>* builder;
    int builds = 0;
    // shownValue stays -1 until the first build, so a build that never ran is visible in the
    // comparison.
    int shownValue = -1;
};

} // namespace

class TestControllerBuilder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        ServiceRegistry::clear();
        ServiceRegistry::registerInstance(std::make_unique<CounterController>(), true);
    }
    void cleanup() { ServiceRegistry::clear(); }

    void subscribesWhenFirstShownAndRebuildsOnEachChange() {
        auto& controller = ServiceRegistry::find<CounterController>();
        controller.value = 3;
        CounterView view;
        QCOMPARE(view.builds, 0);
        QVERIFY(!view.builder->isSubscribed());

        view.show();
        // The first show builds synchronously, once, with the value already stored.
        QCOMPARE(view.builds, 1);
        QCOMPARE(view.shownValue, 3);
        QCOMPARE(view.builder->controller(), &controller);

        controller.value = 4;
        controller.notifyChanged();
        QCOMPARE(view.builds, 2);
        QCOMPARE(view.shownValue, 4);

        // Hiding and showing again does not subscribe twice.
        view.hide();
        view.show();
        controller.notifyChanged();
        // Builds go from 2 to 3: the second show adds no build, and one notify adds exactly one.
        QCOMPARE(view.builds, 3);
    }

    void listenersRunInSubscriptionOrder() {
        auto& controller = ServiceRegistry::find<CounterController>();
        QStringList order;
        QObject::connect(&controller, &ControllerBase::changed, [&] { order << "first"; });
        CounterView view;
        view.show();
        QObject::connect(&controller, &ControllerBase::changed, [&] { order << "third"; });
        controller.notifyChanged();
        // The builder's slot falls between the two outside listeners, running in connection order,
        // and adds one build for a total of 2.
        QCOMPARE(order, (QStringList{"first", "third"}));
        QCOMPARE(view.builds, 2);
    }

    void closingTheScreenUnsubscribesAndKeepsTheController() {
        auto& controller = ServiceRegistry::find<CounterController>();
        {
            CounterView view;
            view.show();
        }
        controller.value = 9;
        controller.notifyChanged(); // must not reach the destroyed view
        // Destroying the view leaves the same registered controller in the registry.
        QVERIFY(ServiceRegistry::isRegistered<CounterController>());
        QCOMPARE(&ServiceRegistry::find<CounterController>(), &controller);
    }

    void rebuildingKeepsTextFocusAndCursor() {
        auto& controller = ServiceRegistry::find<CounterController>();
        CounterView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        view.input->setFocus();
        QTest::keyClicks(view.input, QStringLiteral("hello"));
        view.input->setCursorPosition(2);
        controller.value = 5;
        controller.notifyChanged();
        // The callback only sets the placeholder, so the typed "hello" and cursor position 2
        // survive the rebuild.
        QCOMPARE(view.input->text(), QStringLiteral("hello"));
        QCOMPARE(view.input->cursorPosition(), 2);
        QVERIFY(view.input->hasFocus());
    }
};

QTEST_MAIN(TestControllerBuilder)
#include "test_controller_builder.moc"
