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
    // banner, navigation or the debug output, never to the caller.
    QCoro::Task<> loginUser();

    TextInputModel emailController;
    TextInputModel passwordController;
    bool isLoading = false;
    QString accessToken;
    QString refreshToken;
};
