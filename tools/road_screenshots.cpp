// Drives the real application along the whole road against the reference service and saves a
// picture of each screen on the way: the login screen, the home screen, the folder-watch screen
// watching a folder, the result of a sample photo, and the logout dialog. Used by
// scripts/screenshots-readme.sh under a virtual display and a private keyring; only the folder
// dialog (answered with a temporary folder) and the audio output (silent) are replaced.
//
//   road-screenshots SERVICE_BINARY SAMPLE_PHOTO OUTPUT_FOLDER

#include "app/facility_registration.h"
#include "app/my_app.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "core/settings.h"
#include "gui/banner_presenter.h"
#include "gui/navigator.h"
#include "platform/facilities.h"
#include "support/recording_speech_synthesizer.h"
#include "support/scripted_folder_picker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>

namespace {

// Lets the event loop run until `condition` holds; false after 20 s.
bool waitFor(const std::function<bool()>& condition) {
    // Polls every 50 ms. qWait runs the event loop meanwhile, so process output, network replies
    // and timers keep moving. The condition is checked first, so one that already holds returns at
    // once.
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 20000)
            return false;
        QTest::qWait(50);
    }
    return true;
}

// Grabs the window's area of the screen, so dialogs drawn over it are included. It saves the
// picture as NAME.png in the folder and prints the path on standard output. It returns false only
// if the save fails.
bool capture(QWidget& window, const QString& folder, const QString& name) {
    QTest::qWait(600); // transitions and the last frame
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (!window.screen()->grabWindow(window.winId()).save(path, "PNG"))
        return false;
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Searches all descendants by object name. A null root gives null, so lookups on top() can be
// tried before any route exists.
QWidget* named(QWidget* root, const char* name) {
    return root ? root->findChild<QWidget*>(QLatin1String(name)) : nullptr;
}

// Each failure in the run ends it here, with a message on standard error and status 1.
void fail(const char* what) {
    std::fprintf(stderr, "road-screenshots: %s\n", what);
    std::exit(1);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const QStringList args = QApplication::arguments();
    // Exactly three arguments are required after the program name.
    if (args.size() != 4)
        fail("usage: road-screenshots SERVICE_BINARY SAMPLE_PHOTO OUTPUT_FOLDER");
    const QString service = args[1], sample = args[2], output = args[3];
    QDir().mkpath(output);

    // The reference service on a free port, with an account of its own.
    QTemporaryDir data, photos;
    const QString email = QStringLiteral("operator@zelbrin.example");
    const QString password = QStringLiteral("demo password");
    // The password goes through a pipe, so the service reads its non-terminal branch up to end of
    // input. closeWriteChannel supplies that end; without it the child would keep waiting.
    QProcess addAccount;
    addAccount.start(service,
                     {QStringLiteral("--data"), data.path(), QStringLiteral("add-account"), email});
    addAccount.write(password.toUtf8());
    addAccount.closeWriteChannel();
    if (!addAccount.waitForFinished() || addAccount.exitCode() != 0)
        fail("could not add the account");
    QProcess server;
    // Port 0 makes the service choose a free port and announce it on standard output, which is
    // parsed below.
    server.start(service, {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                           data.path()});
    const QRegularExpression listening(
        QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
    QByteArray said;
    if (!waitFor([&] {
            said += server.readAllStandardOutput();
            return listening.match(QString::fromUtf8(said)).hasMatch();
        }))
        fail("the reference service did not start");
    // Capture group 1 holds the port digits.
    const QString base =
        QStringLiteral("http://127.0.0.1:") + listening.match(QString::fromUtf8(said)).captured(1);
    DeploymentSettings settings;
    settings.authBaseUrl = base;
    settings.analysisUrl = QUrl(base + QStringLiteral("/post/"));
    setDeploymentSettings(settings);

    registerFacilities(desktopFacilities());
    // The picker is primed to answer the next folder dialog with the temporary photos folder,
    // which the app then watches.
    auto picker = std::make_unique<ScriptedFolderPicker>();
    picker->chooseNext(photos.path());
    Facilities::setFolderPicker(std::move(picker));
    Facilities::setSpeechSynthesizerFactory(
        [] { return std::make_unique<RecordingSpeechSynthesizer>(); });
    // Banner timing is scaled to 0.05, and the home-screen wait below requires that no banner be
    // showing.
    BannerPresenter::setTimeScaleForTests(0.05);
    MyApp::configure();
    auto window = MyApp::build();
    window->resize(480, 820);
    window->show();
    Navigator& navigator = window->navigator();
    auto top = [&] { return navigator.topRoute() ? navigator.topRoute()->widget() : nullptr; };

    if (!capture(*window, output, QStringLiteral("login")))
        fail("could not save the login screen");
    // Each named field holds a QLineEdit child, and that child receives the keystrokes.
    QTest::keyClicks(named(window.get(), "emailField")->findChild<QLineEdit*>(), email);
    QTest::keyClicks(named(window.get(), "passwordField")->findChild<QLineEdit*>(), password);
    QTest::mouseClick(named(window.get(), "loginButton"), Qt::LeftButton);
    if (!waitFor([&] {
            return navigator.currentRouteName() == QStringLiteral("/") &&
                   !navigator.banners().hasBanners();
        }))
        fail("the sign-in did not reach the home screen");
    // The home widget is kept because the logout button is clicked on it after returning from the
    // batch results.
    QWidget* home = top();
    if (!capture(*window, output, QStringLiteral("home")))
        fail("could not save the home screen");

    QTest::mouseClick(named(home, "sardineTile"), Qt::LeftButton);
    if (!waitFor([&] {
            return named(top(), "watchingText") && named(top(), "watchingText")->isVisible();
        }))
        fail("the folder-watch screen did not start watching");
    if (!capture(*window, output, QStringLiteral("watching")))
        fail("could not save the folder-watch screen");

    // Copying the sample into the watched folder is what starts the analysis.
    QFile::copy(sample, QDir(photos.path()).filePath(QFileInfo(sample).fileName()));
    if (!waitFor([&] {
            return named(top(), "resultsView") && named(top(), "resultsView")->isVisible();
        }))
        fail("no result arrived");
    if (!capture(*window, output, QStringLiteral("result")))
        fail("could not save the result");

    // Two more photos of the same batch, then its list of results over the newest.
    const QString samples = QFileInfo(sample).absolutePath();
    // These files are looked up in the sample's own folder. The pause between copies lets each one
    // be picked up in turn.
    for (const char* name : {"sardines_0good_3bad.jpg", "empty_tray.jpg"}) {
        const QString more = QDir(samples).filePath(QString::fromLatin1(name));
        QFile::copy(more, QDir(photos.path()).filePath(QFileInfo(more).fileName()));
        QTest::qWait(1500);
    }
    // The count of three is the first sample plus these two.
    if (!waitFor([&] {
            auto* button = named(top(), "batchResultsButton");
            return button && button->property("text") == QStringLiteral("Results (3)");
        }))
        fail("the batch did not reach three results");
    QTest::mouseClick(named(top(), "batchResultsButton"), Qt::LeftButton);
    if (!waitFor([&] {
            return named(top(), "batchResultsList") &&
                   named(top(), "batchResultsList")->isVisible();
        }))
        fail("the batch's results did not open");
    if (!capture(*window, output, QStringLiteral("batch-results")))
        fail("could not save the batch's results");

    // The wait for the animation to end makes sure home's logout button is in place before it is
    // clicked.
    QTest::mouseClick(named(top(), "backButton"), Qt::LeftButton);
    if (!waitFor([&] {
            return navigator.currentRouteName() == QStringLiteral("/") && !navigator.isAnimating();
        }))
        fail("the back arrow did not return home");
    QTest::mouseClick(named(home, "logoutButton"), Qt::LeftButton);
    if (!waitFor([&] { return named(window.get(), "confirmDialog") != nullptr; }))
        fail("the logout dialog did not open");
    if (!capture(*window, output, QStringLiteral("logout")))
        fail("could not save the logout dialog");
    QTest::mouseClick(named(window.get(), "confirmButton"), Qt::LeftButton);
    // The result of this wait is not checked; the run goes on to cleanup either way.
    waitFor([&] { return navigator.currentRouteName() == QStringLiteral("/login"); });
    QTest::qWait(300); // the removals finish

    // The window is destroyed before the registry and facilities are cleared. The service is then
    // terminated and waited for so that it does not outlive the run.
    window.reset();
    ServiceRegistry::clear();
    Facilities::clear();
    server.terminate();
    server.waitForFinished();
    return 0;
}
