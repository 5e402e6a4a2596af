/*
 * A framed power-off button whose click opens a ConfirmDialog through the Navigator. The dialog's
 * confirmed and cancelled signals lead to onYes and onNo: onYes starts the credential removal as
 * its own task, empties the password model and pops back to the login route, while onNo pops the
 * dialog only if it is still the top route. The dialog's route is held in a QPointer, so it reads
 * null once that route is destroyed.
 */
#include "widgets/logout_button.h"

#include "controllers/auth_controller.h"
#include "controllers/sign_out.h"
#include "core/async.h"
#include "core/route_names.h"
#include "core/service_registry.h"
#include "gui/navigator.h"
#include "gui/route.h"
#include "utils/constants.h"
#include "utils/icon_fonts.h"
#include "widgets/confirm_dialog.h"

#include <QPainter>

#include <cmath>

LogoutButton::LogoutButton(QWidget* parent)
    : HighlightButton(parent) {
    setObjectName(QStringLiteral("logoutButton"));
    setText(IconFonts::glyph(powerOffGlyph));
    setFont(IconFonts::font(IconFonts::Style::Solid, glyphPixelSize));
    setAccessibleName(QStringLiteral("Logout"));
    setToolTip(QStringLiteral("Logout"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &LogoutButton::_displayDialog);
}

QSize LogoutButton::sizeHint() const {
    // 24 + 2 × (6.5 + 1) = 39, so the button is 39 by 39.
    const int side = static_cast<int>(std::ceil(glyphPixelSize + 2 * (padding + borderWidth)));
    return {side, side};
}

QSize LogoutButton::minimumSizeHint() const {
    return sizeHint();
}

void LogoutButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintOutlinedFrame(painter, borderWidth, cornerRadius);
    painter.setFont(font());
    painter.setPen(glyphColor());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void LogoutButton::_displayDialog() {
    Navigator* navigator = Navigator::instance();
    // Without a navigator no dialog opens and the click does nothing.
    if (!navigator)
        return;
    auto* dialog = new ConfirmDialog(QStringLiteral("Logout"),
                                     QStringLiteral("Are you sure you want to logout?"),
                                     QStringLiteral("Yes"), QStringLiteral("No"));
    connect(dialog, &ConfirmDialog::confirmed, this, &LogoutButton::onYes);
    connect(dialog, &ConfirmDialog::cancelled, this, &LogoutButton::onNo);
    m_dialog = navigator->openDialog(dialog, /*barrierDismissible=*/true);
}

void LogoutButton::onYes() {
    m_confirmed = true;
    update();
    // The removal reports its own outcome in a banner; nothing below depends on it.
    if (m_confirmed)
        spawn(_removeTokens());
    // The login screen follows its password model: emptying it leaves the Login button
    // disabled until a new password is typed.
    ServiceRegistry::find<AuthController>().passwordController.clear();
    if (Navigator* navigator = Navigator::instance())
        navigator->popUntilNamed(QString::fromLatin1(Routes::login));
}

void LogoutButton::onNo() {
    m_confirmed = false;
    update();
    Navigator* navigator = Navigator::instance();
    // Only the dialog this button opened is popped; if another route is on top, or the dialog's
    // route is already gone, nothing is popped.
    if (navigator && m_dialog && navigator->topRoute() == m_dialog)
        navigator->pop();
}

QCoro::Task<> LogoutButton::_removeTokens() {
    QCoro::Task<SignOut::Outcome> removing = SignOut::removeCredentials();
    const SignOut::Outcome outcome = co_await std::move(removing);
    // Both removed: no banner. Otherwise, if the tokens went the email is what remains and
    // emailLeftMessage is shown; in every other case, both failures included, tokensLeftMessage is
    // shown.
    if (outcome.tokensRemoved && outcome.emailRemoved)
        co_return;
    // The operator is on the login screen already and believes they signed out.
    if (Navigator* navigator = Navigator::instance())
        navigator->showBanner(SignOut::incompleteTitle,
                              outcome.tokensRemoved ? SignOut::emailLeftMessage
                                                    : SignOut::tokensLeftMessage,
                              Constants::failureRed);
}
