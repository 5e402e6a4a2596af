/*
 * Checks application start-up in two ways. In the first test, a facility whose installer throws
 * leaves one debug line, and the other facilities still install. The window then still opens on
 * the login route. In the second, building the app registers the auth and camera controllers as
 * permanent services. The window it shows is checked for its title, its single route, the locale
 * and the layout direction. cleanup runs after every test.
 */
#include "app/facility_registration.h"
#include "app/my_app.h"
#include "controllers/auth_controller.h"
#include "controllers/camera_controller.h"
#include "core/debug_output.h"
#include "core/errors.h"
#include "core/service_registry.h"
#include "gui/navigator.h"
#include "platform/facilities.h"

#include <QApplication>
#include <QtTest>

class TestStartup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Empties the service registry and the facilities after each test, so registrations from one
    // test cannot linger into the next.
    void cleanup() {
        ServiceRegistry::clear();
        Facilities::clear();
    }

    void failingFacilityLeavesOneLineAndStartupContinues() {
        DebugCapture debug;
        QStringList installed;
        // Only the middle installer throws; "third" appearing in installed shows that registration
        // catches the error and goes on to the next entry.
        registerFacilities({
            {QStringLiteral("first"), [&] { installed << QStringLiteral("first"); }},
            {QStringLiteral("broken thing"),
             [] { throw AppError(QStringLiteral("disk on fire")); }},
            {QStringLiteral("third"), [&] { installed << QStringLiteral("third"); }},
        });
        QCOMPARE(installed, (QStringList{QStringLiteral("first"), QStringLiteral("third")}));
        // Exactly one line comes from the failure, and it names the facility, quotes the error and
        // warns of the consequence.
        QCOMPARE(debug.messages().size(), 1);
        const QString line = debug.messages().first();
        QVERIFY(line.contains(QStringLiteral("broken thing")));
        QVERIFY(line.contains(QStringLiteral("disk on fire")));
        QVERIFY(line.contains(QStringLiteral("may not work as expected")));

        // Start-up goes on after the failed facility: configure and build still give a window
        // whose current route is the login screen.
        MyApp::configure();
        auto window = MyApp::build();
        window->show();
        QCOMPARE(window->navigator().currentRouteName(), QStringLiteral("/login"));
    }

    void buildRegistersBothControllersBeforeTheFirstScreen() {
        MyApp::configure();
        auto window = MyApp::build();
        QVERIFY(ServiceRegistry::isPermanent<AuthController>());
        QVERIFY(ServiceRegistry::isPermanent<MyCameraController>());
        QCOMPARE(window->windowTitle(), QStringLiteral("Zelbrin App"));
        QCOMPARE(window->navigator().stackNames(), QStringList{QStringLiteral("/login")});
        QCOMPARE(QLocale().name(), QStringLiteral("en_US"));
        QCOMPARE(QApplication::layoutDirection(), Qt::LeftToRight);
    }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
