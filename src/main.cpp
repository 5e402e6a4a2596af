#include "app/facility_registration.h"
#include "app/my_app.h"
#include "core/service_registry.h"
#include "platform/facilities.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);

    registerFacilities(desktopFacilities());
    MyApp::configure();
    auto window = MyApp::build();
    window->show();
    const int status = QApplication::exec();

    // Screens go first, then the controllers and facilities they used, all while the
    // application object still exists.
    window.reset();
    ServiceRegistry::clear();
    Facilities::clear();
    return status;
}
