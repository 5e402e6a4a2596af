#pragma once

#include "core/controller_base.h"
#include "core/text_input_model.h"

#include <QCoro/QCoroTask>
#include <QString>

// How a sign-in ended. `failure` is one sentence in plain words for the operator when `ok` is
// false; it never holds a password, a token or any part of the reply.
struct SignInOutcome {
    bool ok = false;
    QString failure;
    // The status when the service answered with a refusal (anything but 200); 0 otherwise.
    int refusedStatus = 0;
};

// Holds the login form's texts and performs the login exchange.
class AuthController : public ControllerBase {
    Q_OBJECT
public:
    explicit AuthController(QObject* parent = nullptr);

    // Exchanges the typed e-mail address and password for tokens; reports every outcome by a
    // banner, navigation or the debug output, never to the caller. The texts are taken when
    // it starts: edits made while it runs belong to the next attempt. Several attempts may
    // run at once; each ends on its own.
    QCoro::Task<> loginUser();

    // The exchange alone, for signing in again without leaving a screen: on acceptance it sets
    // accessToken and refreshToken and stores the access token, the refresh token and the
    // e-mail address, in that order, as loginUser does; it shows no banner, opens nothing and
    // leaves isLoading alone. Never throws: a failure writes its debug line and is returned.
    QCoro::Task<SignInOutcome> signIn(QString email, QString password);

    TextInputModel emailController;
    TextInputModel passwordController;
    // True while a login is under way; the first attempt to end clears it.
    bool isLoading = false;
    QString accessToken;
    QString refreshToken;

private:
    // Everything of one attempt that can fail; the failure ends it. Completes with the reply's
    // status once a 200 has been stored, or at once for any other status.
    QCoro::Task<int> exchange(QString email, QString password);
    // The banner and screen change that tell the operator how loginUser's sign-in ended.
    static void showOutcome(const SignInOutcome& outcome);
};
