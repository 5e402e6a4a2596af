/*
 * Configures the process, builds the main window and winds the run down. configure sets the names,
 * locale, theme, fonts and picture display for the whole process. build runs the bindings, opens
 * the record and makes an AppWindow on the initial route. It then starts finishing an earlier
 * sign-out without waiting for it. finish ends every PhotoWatcher's watch, then gives the photos
 * under way five seconds. AppWindow keeps its Navigator sized to itself and counts waiting photos
 * across all PhotoWatcher descendants to decide whether closing has to ask first.
 */
#include "app/my_app.h"

#include "controllers/bindings.h"
#include "controllers/camera_controller.h"
#include "controllers/folder_watch.h"
#include "controllers/record_keeper.h"
#include "controllers/sign_out.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "gui/navigator.h"
#include "screens/fish_image_screen.h"
#include "utils/constants.h"
#include "utils/icon_fonts.h"
#include "utils/routes.h"
#include "utils/theme.h"
#include "widgets/confirm_dialog.h"
#include "widgets/result_picture.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QLocale>
#include <QResizeEvent>

namespace {

// How long photos under way may take to finish when the program ends.
constexpr std::chrono::seconds leavingAtExit{5};

// A sign-out that could not remove the tokens is finished now; if the keyring still refuses,
// the operator is told again.
QCoro::Task<> finishEarlierSignOut() {
    // The task yields true once the removal is done; only false leads on to the banner.
    QCoro::Task<bool> finishing = SignOut::finishPendingRemoval();
    if (co_await std::move(finishing))
        co_return;
    // With no navigator there is nowhere to show the banner, and the failure passes silently.
    if (Navigator* navigator = Navigator::instance())
        navigator->showBanner(SignOut::incompleteTitle, SignOut::tokensLeftMessage,
                              Constants::failureRed);
}

} // namespace

AppWindow::AppWindow(QWidget* parent)
    : QWidget(parent)
    , m_navigator(new Navigator(routes(), this)) {
    setWindowTitle(QString::fromLatin1(MyApp::title));
    setObjectName(QStringLiteral("appWindow"));
    setMinimumSize(360, 560);
    resize(480, 820);
}

int AppWindow::waitingPhotos() const {
    int waiting = 0;
    // findChildren searches recursively, so screens nested inside routes are counted too; for
    // example, two screens waiting on 2 and 1 photos give 3.
    const QList<PhotoWatcher*> screens = findChildren<PhotoWatcher*>();
    for (const PhotoWatcher* screen : screens)
        waiting += screen->state().waitingCount();
    return waiting;
}

void AppWindow::closeEvent(QCloseEvent* event) {
    const int waiting = waitingPhotos();
    // m_closeConfirmed is set only by the dialog's Yes handler, whose close() then comes back here
    // and is accepted.
    if (m_closeConfirmed || waiting == 0) {
        event->accept();
        return;
    }
    // The window stays open while the dialog asks; the close goes ahead only through the confirmed
    // handler below.
    event->ignore();
    // m_closeDialog is a QPointer, so it clears itself once the dialog's route is destroyed; until
    // then a repeated close request opens no second dialog.
    if (m_closeDialog)
        return;
    // For 1 the text is "1 photo has not been analysed yet."; for 3 it is "3 photos have not been
    // analysed yet.", each followed by the question.
    const QString question =
        (waiting == 1 ? QStringLiteral("1 photo has not been analysed yet.")
                      : QStringLiteral("%1 photos have not been analysed yet.").arg(waiting)) +
        QStringLiteral(" Close anyway? It is kept in the record as not sent.");
    auto* dialog = new ConfirmDialog(QStringLiteral("Close?"), question, QStringLiteral("Yes"),
                                     QStringLiteral("No"));
    connect(dialog, &ConfirmDialog::confirmed, this, [this] {
        // Pops only when the dialog is still on top, so a route opened above it is never popped by
        // mistake.
        if (m_navigator->topRoute() == m_closeDialog)
            m_navigator->pop();
        m_closeConfirmed = true;
        close();
    });
    connect(dialog, &ConfirmDialog::cancelled, this, [this] {
        if (m_navigator->topRoute() == m_closeDialog)
            m_navigator->pop();
    });
    m_closeDialog = m_navigator->openDialog(dialog, /*barrierDismissible=*/true);
}

void AppWindow::resizeEvent(QResizeEvent* event) {
    // The constructor sets up no layout, so the navigator is made to cover the whole window by
    // hand on each resize.
    m_navigator->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void MyApp::configure() {
    QApplication::setOrganizationName(QStringLiteral(ZELBRIN_COMPANY_NAME));
    QApplication::setApplicationName(QStringLiteral(ZELBRIN_PRODUCT_NAME));
    QApplication::setApplicationVersion(QStringLiteral(ZELBRIN_VERSION));
    QApplication::setApplicationDisplayName(QString::fromLatin1(title));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/icons/zelbrin-app.png")));
    // Numbers and dates are formatted as English (United States) whatever the system locale is.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication::setLayoutDirection(Qt::LeftToRight);
    applyMyTheme();
    IconFonts::load();
    MyCameraController::setPictureDisplayFactory(&ResultPicture::display);
}

void MyApp::finish(AppWindow& window) {
    const QList<PhotoWatcher*> screens = window.findChildren<PhotoWatcher*>();
    for (PhotoWatcher* screen : screens)
        screen->state().endWatch();
    // The watches are ended first, so by the time this wait starts, the waiting photos are already
    // kept as not sent.
    FolderWatch::waitForLeaving(leavingAtExit);
}

std::unique_ptr<AppWindow> MyApp::build() {
    // The bindings have to run first: the find<RecordKeeper>() call just below depends on them.
    AllBinder::dependencies();
    ServiceRegistry::find<RecordKeeper>().openAtStartUp();
    auto window = std::make_unique<AppWindow>();
    window->navigator().openNamed(QString::fromLatin1(Routes::initial));
    // spawn does not wait, so build returns while the earlier sign-out may still be finishing.
    spawn(finishEarlierSignOut());
    return window;
}
