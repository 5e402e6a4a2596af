#include "controllers/auth_controller.h"

#include "controllers/login_body.h"
#include "controllers/login_exchange.h"
#include "controllers/login_tokens.h"
#include "controllers/reply_charset.h"
#include "core/debug_output.h"
#include "core/errors.h"
#include "core/navigator.h"
#include "utils/constants.h"
#include "utils/routes.h"
#include "utils/settings.h"
#include "utils/token_manager.h"

namespace {

// The window's navigator. It exists whenever a login can be started; without it the outcome
// could not be shown, which counts as a failure of the attempt rather than a crash.
Navigator& navigator() {
    Navigator* const navigator = Navigator::instance();
    if (!navigator)
        throw AppError(QStringLiteral("there is no window to show the login outcome in"));
    return *navigator;
}

// A debug message holding line breaks would show as several lines.
QString oneLine(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

} // namespace

AuthController::AuthController(QObject* parent)
    : ControllerBase(parent) {}

QCoro::Task<> AuthController::loginUser() {
    isLoading = true;
    notifyChanged();
    const QString email = emailController.text();
    const QString password = passwordController.text();
    try {
        QCoro::Task<> attempt = exchange(email, password);
        co_await std::move(attempt);
    } catch (...) {
        debugPrint(QStringLiteral("Login failed: %1")
                       .arg(oneLine(describeException(std::current_exception()))));
    }
    isLoading = false;
    notifyChanged();
}

QCoro::Task<> AuthController::exchange(QString email, QString password) {
    const QUrl url = loginUrl(deploymentSettings().authBaseUrl);
    QCoro::Task<LoginReply> sending = sendLoginRequest(url, loginRequestBody(email, password));
    const LoginReply reply = co_await std::move(sending);
    // Decoded whatever the status: a body that is not valid in its charset is a failure even
    // when the status alone would have been enough.
    const QString text = decodeReplyBody(reply.body, reply.contentType);

    if (reply.statusCode == 200) {
        debugPrint(QStringLiteral("Login Successful!"));
        const LoginTokens tokens = parseLoginTokens(text);
        accessToken = tokens.access;
        refreshToken = tokens.refresh;
        // This attempt's own tokens: another attempt running alongside may change the fields
        // while these writes wait.
        QCoro::Task<> savingAccess = TokenManager::saveAccessToken(tokens.access);
        co_await std::move(savingAccess);
        QCoro::Task<> savingRefresh = TokenManager::saveRefreshToken(tokens.refresh);
        co_await std::move(savingRefresh);
        QCoro::Task<> savingEmail = TokenManager::saveUserEmail(email);
        co_await std::move(savingEmail);
        navigator().showBanner(QStringLiteral("Login Success"), QStringLiteral("Login Successful"),
                               Constants::successGreen);
        navigator().openNamed(QString::fromLatin1(Routes::home));
    } else if (reply.statusCode == 409) {
        navigator().showBanner(QStringLiteral("Failed to Login"),
                               QStringLiteral("Student already exist."), Constants::failureRed);
    } else {
        navigator().showBanner(QStringLiteral("Failed to Login"), QStringLiteral("Failed to Login"),
                               Constants::failureRed);
    }
}
