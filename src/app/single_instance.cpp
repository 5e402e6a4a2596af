#include "app/single_instance.h"

#include "app/my_app.h"
#include "core/debug_output.h"
#include "core/errors.h"
#include "platform/app_data_folder.h"
#include "platform/facilities.h"
#include "platform/instance_lock.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

namespace {

// Offscreen and minimal platforms show a window to nobody: a message box there would wait for
// ever for a click.
bool someoneSeesWindows() {
    const QString platform = QApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void bringToFront(QWidget* window) {
    // Out of the task bar without losing a maximised or full-screen state, which showNormal()
    // would drop.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    // A window manager may refuse it the focus (X11's focus-stealing prevention); that is the
    // window manager's call.
    window->activateWindow();
    debugPrint(QStringLiteral("Another start of the program brought this window to the front."));
}

} // namespace

SingleInstance::SingleInstance() = default;

SingleInstance::~SingleInstance() = default;

std::optional<int> SingleInstance::claim() {
    if (!Facilities::hasAppDataFolder())
        return std::nullopt;
    QString folder;
    try {
        folder = Facilities::appDataFolder().path();
    } catch (const AppError& error) {
        debugPrint(QStringLiteral("Other copies of the program are not looked for: %1")
                       .arg(error.description()));
        return std::nullopt;
    }
    m_lock = std::make_unique<InstanceLock>(folder);
    switch (m_lock->claim()) {
    case InstanceLock::Claim::Taken:
    case InstanceLock::Claim::Unavailable:
        return std::nullopt;
    case InstanceLock::Claim::Answered:
        debugPrint(QStringLiteral("Zelbrin App is already running: its window was brought to the "
                                  "front, and this start ends."));
        return 0;
    case InstanceLock::Claim::Silent:
        break;
    }
    const QString message = QString::fromLatin1(notAnsweringMessage);
    debugPrint(message);
    if (someoneSeesWindows())
        QMessageBox::warning(nullptr, QString::fromLatin1(MyApp::title), message);
    return notAnsweringStatus;
}

void SingleInstance::bringToFrontOnRequest(QWidget* window) {
    if (m_lock) {
        QObject::connect(m_lock.get(), &InstanceLock::raiseRequested, window,
                         [window] { bringToFront(window); });
    }
    // The first turn of the event loop: from here on a later start gets its answer. The line
    // marks each run's start in the log file.
    QTimer::singleShot(0, window, [] {
        debugPrint(QStringLiteral("Zelbrin App %1 is running as process %2.")
                       .arg(QCoreApplication::applicationVersion(),
                            QString::number(QCoreApplication::applicationPid())));
    });
}
