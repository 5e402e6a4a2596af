#pragma once

#include "core/controller_base.h"
#include "core/text_input_model.h"

#include <QCoro/QCoroTask>
#include <QString>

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

    TextInputModel emailController;
    TextInputModel passwordController;
    // True while a login is under way; the first attempt to end clears it.
    bool isLoading = false;
    QString accessToken;
    QString refreshToken;

private:
    // Everything of one attempt that can fail; the failure ends it.
    QCoro::Task<> exchange(QString email, QString password);
};
