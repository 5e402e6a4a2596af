#include "controllers/auth_controller.h"

#include "controllers/sign_out.h"
#include "core/app_shell.h"
#include "core/debug_output.h"
#include "core/errors.h"
#include "core/route_names.h"
#include "core/settings.h"
#include "net/login_body.h"
#include "net/login_error.h"
#include "net/login_exchange.h"
#include "net/login_tokens.h"
#include "net/reply_charset.h"
#include "platform/token_manager.h"

namespace {

const QString failedTitle = QStringLiteral("Failed to Login");
const QString conflictMessage = QStringLiteral("Student already exist.");

// A debug message holding line breaks would show as several lines.
QString oneLine(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

// Called from inside a handler: the one debug line of a failed attempt.
void reportFailure() {
    debugPrint(QStringLiteral("Login failed: %1")
                   .arg(oneLine(describeException(std::current_exception()))));
}

} // namespace

AuthController::AuthController(QObject* parent)
    : ControllerBase(parent) {}

QCoro::Task<> AuthController::loginUser() {
    isLoading = true;
    notifyChanged();
    const QString email = emailController.text();
    const QString password = passwordController.text();
    QCoro::Task<SignInOutcome> signing = signIn(email, password);
    const SignInOutcome outcome = co_await std::move(signing);
    showOutcome(outcome);
    isLoading = false;
    notifyChanged();
}

QCoro::Task<SignInOutcome> AuthController::signIn(QString email, QString password) {
    SignInOutcome outcome;
    try {
        QCoro::Task<int> attempt = exchange(email, password);
        const int status = co_await std::move(attempt);
        if (status == 200) {
            outcome.ok = true;
        } else {
            // A refusal is an answer, not a fault: no debug line.
            outcome.refusedStatus = status;
            outcome.failure =
                status == 409 ? conflictMessage
                              : QStringLiteral("The e-mail address or password was not accepted.");
        }
    } catch (const LoginError& error) {
        reportFailure();
        outcome.failure = error.reason();
    } catch (...) {
        reportFailure();
        outcome.failure = QStringLiteral("The login could not be completed.");
    }
    co_return outcome;
}

void AuthController::showOutcome(const SignInOutcome& outcome) {
    AppShell* const shell = AppShell::instance();
    if (!shell) {
        // A failure has written its line already; one line per attempt.
        if (outcome.ok || outcome.refusedStatus != 0)
            debugPrint(
                QStringLiteral("Login failed: there is no window to show the login outcome in"));
        return;
    }
    if (outcome.ok) {
        shell->showBanner(QStringLiteral("Login Success"), QStringLiteral("Login Successful"),
                          AppShell::Tone::Success);
        shell->openRoute(QString::fromLatin1(Routes::home));
    } else if (outcome.refusedStatus == 409) {
        shell->showBanner(failedTitle, conflictMessage, AppShell::Tone::Failure);
    } else if (outcome.refusedStatus != 0) {
        // Any other refusal keeps the service's own short wording.
        shell->showBanner(failedTitle, failedTitle, AppShell::Tone::Failure);
    } else {
        shell->showBanner(failedTitle, outcome.failure, AppShell::Tone::Failure);
    }
}

QCoro::Task<int> AuthController::exchange(QString email, QString password) {
    const QUrl url = loginUrl(deploymentSettings().authBaseUrl);
    QCoro::Task<LoginReply> sending =
        sendLoginRequest(url, loginRequestBody(email, password), deploymentSettings().stallTimeout);
    const LoginReply reply = co_await std::move(sending);
    // Decoded whatever the status: a body that is not valid in its charset is a failure even
    // when the status alone would have been enough.
    QString text;
    try {
        text = decodeReplyBody(reply.body, reply.contentType);
    } catch (const AppError& error) {
        throw LoginError::brokenReply(error.description());
    }
    if (reply.statusCode != 200)
        co_return reply.statusCode;

    debugPrint(QStringLiteral("Login Successful!"));
    const LoginTokens tokens = parseLoginTokens(text);
    accessToken = tokens.access;
    refreshToken = tokens.refresh;
    // This attempt's own tokens: another attempt running alongside may change the fields
    // while these writes wait.
    try {
        QCoro::Task<> savingAccess = TokenManager::saveAccessToken(tokens.access);
        co_await std::move(savingAccess);
        QCoro::Task<> savingRefresh = TokenManager::saveRefreshToken(tokens.refresh);
        co_await std::move(savingRefresh);
    } catch (const AppError& error) {
        throw LoginError::secretStoreFailed(error.description());
    }
    try {
        QCoro::Task<> savingEmail = TokenManager::saveUserEmail(email);
        co_await std::move(savingEmail);
    } catch (const AppError& error) {
        throw LoginError::preferencesFailed(error.description());
    }
    // The tokens just stored are not the ones an earlier failed sign-out left behind.
    QCoro::Task<> forgetting = SignOut::forgetPendingRemoval();
    co_await std::move(forgetting);
    co_return 200;
}
