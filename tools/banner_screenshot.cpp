// Shows the application window with a notification banner over the first screen and saves a
// picture of the window once the banner has fully arrived. Used by
// scripts/screenshot-banner.sh under a virtual display to review the banner's look.

#include "app/facility_registration.h"
#include "app/my_app.h"
#include "core/service_registry.h"
#include "gui/banner_presenter.h"
#include "gui/navigator.h"
#include "platform/facilities.h"
#include "window_capture.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QTimer>

#include <cstdio>

// Parses the options, builds the application with the desktop facilities and shows a banner
// through the navigator. It then hands the window to captureWindowWhenReady with a check on the
// banner's phase. The status that call returns becomes the exit code.
int main(int argc, char* argv[]) {
    QApplication application(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Saves a picture of a banner over the login screen."));
    parser.addHelpOption();
    const QCommandLineOption output(QStringLiteral("output"), QStringLiteral("PNG file to write."),
                                    QStringLiteral("file"),
                                    QStringLiteral("build/screenshots/banner.png"));
    const QCommandLineOption colour(QStringLiteral("colour"),
                                    QStringLiteral("Banner colour, #RRGGBB or #AARRGGBB."),
                                    QStringLiteral("colour"), QStringLiteral("#4CAF50"));
    const QCommandLineOption title(QStringLiteral("title"), QStringLiteral("Banner title."),
                                   QStringLiteral("text"), QStringLiteral("Login Success"));
    const QCommandLineOption message(QStringLiteral("message"), QStringLiteral("Banner message."),
                                     QStringLiteral("text"), QStringLiteral("Login Successful"));
    const QCommandLineOption size(QStringLiteral("size"), QStringLiteral("Window size, WxH."),
                                  QStringLiteral("size"));
    parser.addOptions({output, colour, title, message, size});
    parser.process(application);

    // QColor::fromString reads the #RRGGBB or #AARRGGBB text. An invalid colour ends the program
    // with status 2 before any facility is registered or any window built.
    const QColor background = QColor::fromString(parser.value(colour));
    if (!background.isValid()) {
        std::fprintf(stderr, "not a colour: %s\n", qPrintable(parser.value(colour)));
        return 2;
    }

    // Facilities are registered first, then the application is configured, and only then is its
    // window built.
    registerFacilities(desktopFacilities());
    MyApp::configure();
    auto window = MyApp::build();
    if (parser.isSet(size)) {
        // "1280x800" splits into two parts and resizes the window to 1280 by 800. Any other number
        // of parts keeps the built size. A part that is not a number becomes 0 through toInt.
        const QStringList parts = parser.value(size).split(QLatin1Char('x'));
        if (parts.size() == 2)
            window->resize(parts[0].toInt(), parts[1].toInt());
    }
    window->show();
    Navigator& navigator = window->navigator();
    // The banner is requested right after show(); its arrival takes time, which is why the capture
    // below waits on its phase.
    navigator.showBanner(parser.value(title), parser.value(message), background);

    const QString path = parser.value(output);
    const int status = captureWindowWhenReady(
        *window, path,
        [&] {
            // The check stays false while the banner stack has no current widget, and turns true
            // only once that widget has reached the Shown phase.
            const BannerWidget* banner = navigator.banners().currentWidget();
            return banner && banner->phase() == BannerWidget::Phase::Shown;
        },
        200, "the banner never appeared");

    // Tears down in the reverse order of set-up: the window goes first, then the registered
    // services, then the facilities.
    window.reset();
    ServiceRegistry::clear();
    Facilities::clear();
    return status;
}
