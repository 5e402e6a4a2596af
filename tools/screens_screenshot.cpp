// Shows the application window at the login screen, the home screen or the logout dialog and
// saves a picture of the window once everything has arrived. Used by
// scripts/screenshot-screens.sh under a virtual display to review the screens' look. The
// preferences live in a temporary folder, so nothing of the user's own is read or changed.

#include "app/my_app.h"
#include "controllers/auth_controller.h"
#include "core/service_registry.h"
#include "gui/navigator.h"
#include "platform/app_data_folder.h"
#include "platform/facilities.h"
#include "platform/json_preferences_store.h"
#include "screens/home_screen.h"
#include "widgets/logout_button.h"
#include "widgets/user_badge.h"
#include "window_capture.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

class TemporaryAppDataFolder : public AppDataFolder {
public:
    explicit TemporaryAppDataFolder(QString path)
        : m_path(std::move(path)) {}
    QString path() override { return m_path; }

private:
    QString m_path;
};

// Writes a preferences file holding only the e-mail, under the store's key prefix plus
// "user_email", so the home and logout screens start with a stored address; an existing file is
// truncated, and it returns false if the file cannot be opened or nothing is written.
bool storeEmail(const QString& folder, const QString& email) {
    QFile file(QDir(folder).filePath(QString::fromLatin1(JsonPreferencesStore::fileName)));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QJsonObject document;
    document.insert(
        QString::fromLatin1(JsonPreferencesStore::keyPrefix) + QStringLiteral("user_email"), email);
    return file.write(QJsonDocument(document).toJson()) > 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Saves a picture of the login screen, the home screen or the logout "
                       "dialog."));
    parser.addHelpOption();
    const QCommandLineOption screen(QStringLiteral("screen"),
                                    QStringLiteral("login, home or logout."),
                                    QStringLiteral("name"), QStringLiteral("login"));
    const QCommandLineOption output(QStringLiteral("output"), QStringLiteral("PNG file to write."),
                                    QStringLiteral("file"),
                                    QStringLiteral("build/screenshots/login.png"));
    const QCommandLineOption email(QStringLiteral("email"),
                                   QStringLiteral("Stored e-mail address (home, logout)."),
                                   QStringLiteral("text"), QStringLiteral("operator@example.com"));
    const QCommandLineOption typed(QStringLiteral("typed"),
                                   QStringLiteral("Fill both login fields (login)."));
    const QCommandLineOption loading(QStringLiteral("loading"),
                                     QStringLiteral("Show the login spinner (login)."));
    const QCommandLineOption size(QStringLiteral("size"), QStringLiteral("Window size, WxH."),
                                  QStringLiteral("size"));
    parser.addOptions({screen, output, email, typed, loading, size});
    parser.process(application);
    const QString which = parser.value(screen);
    // Any other screen name stops with status 2 before a folder or window is made, which keeps it
    // apart from status 1 for setup failures.
    if (which != QLatin1String("login") && which != QLatin1String("home") &&
        which != QLatin1String("logout")) {
        std::fprintf(stderr, "unknown screen: %s\n", qPrintable(which));
        return 2;
    }

    QTemporaryDir dataFolder;
    // Login needs no stored e-mail, so only home and logout write the file, while an invalid
    // temporary folder fails every screen.
    if (!dataFolder.isValid() ||
        (which != QLatin1String("login") && !storeEmail(dataFolder.path(), parser.value(email)))) {
        std::fprintf(stderr, "could not prepare the preferences\n");
        return 1;
    }
    // The folder and the preferences store are set before MyApp::configure() and build() run, so
    // anything they read from preferences comes from the temporary folder, which lives until main
    // returns.
    Facilities::setAppDataFolder(std::make_unique<TemporaryAppDataFolder>(dataFolder.path()));
    Facilities::setPreferences(std::make_unique<JsonPreferencesStore>());

    MyApp::configure();
    auto window = MyApp::build();
    if (parser.isSet(size)) {
        // "1280x800" splits into "1280" and "800" and resizes the window to 1280 by 800; any other
        // number of parts is ignored, and a part that is not a number becomes 0 through toInt.
        const QStringList parts = parser.value(size).split(QLatin1Char('x'));
        if (parts.size() == 2)
            window->resize(parts[0].toInt(), parts[1].toInt());
    }
    window->show();
    Navigator& navigator = window->navigator();

    // The typed and loading flags act on the registered AuthController directly, and notifyChanged
    // follows the isLoading change so its watchers see the new value.
    auto& auth = ServiceRegistry::find<AuthController>();
    if (parser.isSet(typed)) {
        auth.emailController.setText(QStringLiteral("operator@example.com"));
        auth.passwordController.setText(QStringLiteral("secret"));
    }
    if (parser.isSet(loading)) {
        auth.isLoading = true;
        auth.notifyChanged();
    }
    // Home and logout both start from the route "/", and the logout dialog is opened later from
    // the home screen.
    if (which != QLatin1String("login"))
        navigator.openNamed(QStringLiteral("/"));

    // Each step waits for the screen to settle: no transition running and the badge answered.
    bool dialogRequested = false;
    // Polled every 50 ms: for logout, the first settled poll clicks the logout button and returns
    // false, so readiness is judged again on later polls after the click.
    std::function<bool()> ready = [&] {
        if (navigator.isAnimating())
            return false;
        if (which == QLatin1String("login"))
            return true;
        auto* home = window->findChild<HomeScreen*>();
        // With no HomeScreen yet, or a badge still Pending, the poll keeps waiting.
        if (!home || home->badge()->state() == UserBadge::State::Pending)
            return false;
        if (which == QLatin1String("home"))
            return true;
        if (!dialogRequested) {
            dialogRequested = true;
            home->logoutButton()->click();
            return false;
        }
        return true;
    };

    const QString path = parser.value(output);
    // Waits 300 ms after ready holds; status is 0 only when the PNG is written, and 1 on a write
    // failure or after 15 s without settling.
    const int status =
        captureWindowWhenReady(*window, path, ready, 300, "the screen never settled");

    // The window goes first, so its widgets are destroyed before the services and facilities they
    // used are cleared.
    window.reset();
    ServiceRegistry::clear();
    Facilities::clear();
    return status;
}
