#include "app/my_app.h"

#include "controllers/bindings.h"
#include "controllers/camera_controller.h"
#include "controllers/record_keeper.h"
#include "controllers/sign_out.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "gui/navigator.h"
#include "utils/constants.h"
#include "utils/icon_fonts.h"
#include "utils/routes.h"
#include "utils/theme.h"
#include "widgets/result_picture.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QResizeEvent>

namespace {

// A sign-out that could not remove the tokens is finished now; if the keyring still refuses,
// the operator is told again.
QCoro::Task<> finishEarlierSignOut() {
    QCoro::Task<bool> finishing = SignOut::finishPendingRemoval();
    if (co_await std::move(finishing))
        co_return;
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

void AppWindow::resizeEvent(QResizeEvent* event) {
    m_navigator->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void MyApp::configure() {
    QApplication::setOrganizationName(QStringLiteral(ZELBRIN_COMPANY_NAME));
    QApplication::setApplicationName(QStringLiteral(ZELBRIN_PRODUCT_NAME));
    QApplication::setApplicationVersion(QStringLiteral(ZELBRIN_VERSION));
    QApplication::setApplicationDisplayName(QString::fromLatin1(title));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/icons/zelbrin-app.png")));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication::setLayoutDirection(Qt::LeftToRight);
    applyMyTheme();
    IconFonts::load();
    MyCameraController::setPictureDisplayFactory(&ResultPicture::display);
}

std::unique_ptr<AppWindow> MyApp::build() {
    AllBinder::dependencies();
    ServiceRegistry::find<RecordKeeper>().openAtStartUp();
    auto window = std::make_unique<AppWindow>();
    window->navigator().openNamed(QString::fromLatin1(Routes::initial));
    spawn(finishEarlierSignOut());
    return window;
}
