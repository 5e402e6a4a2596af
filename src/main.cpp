#include "app/facility_registration.h"
#include "app/my_app.h"
#include "app/single_instance.h"
#include "app/stall_probe.h"
#include "controllers/camera_controller.h"
#include "core/debug_output.h"
#include "core/service_registry.h"
#include "platform/facilities.h"
#include "platform/parent_console.h"
#include "platform/speech/speech_synthesizer.h"
#include "platform/termination_signals.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char* argv[]) {
    attachParentConsole();
    QApplication application(argc, argv);
    startStallProbe();

    registerFacilities(desktopFacilities());
    MyApp::configure();
    registerFacilities({logFileRegistration()});
    // Before anything that a second copy would do twice.
    SingleInstance instance;
    if (const std::optional<int> status = instance.claim()) {
        Facilities::clear();
        return *status;
    }

    // The session's end, Ctrl+C and a closed terminal end the event loop, and with it the run,
    // by the teardown below, without a question. exit() rather than quit(): Qt's quit() first
    // closes every window, and a window may refuse. Later signals while it ends change nothing.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, &application,
                     [](const QString& name) {
                         debugPrint(QStringLiteral("%1 received: the program ends.").arg(name));
                         QCoreApplication::exit(0);
                     });

    auto window = MyApp::build();
    instance.bringToFrontOnRequest(window.get());
    window->show();
    // Starting the speech engine takes a second or two on its own thread: begin once the window
    // is up, so the first announcement, just after a model is chosen, need not wait for it.
    QTimer::singleShot(500, window.get(),
                       [] { ServiceRegistry::find<MyCameraController>().tts->prepare(); });
    const int status = QApplication::exec();

    // The watches end first (what waits is kept as not sent, what is under way may finish),
    // then the screens, then the controllers and facilities they used (the record writes what
    // it still holds), all while the application object still exists.
    MyApp::finish(*window);
    window.reset();
    ServiceRegistry::clear();
    Facilities::clear();
    return status;
}
