#pragma once

#include "core/controller_base.h"
#include "core/text_input_model.h"

#include <QString>

// Holds the login form's texts and performs the login exchange.
class AuthController : public ControllerBase {
    Q_OBJECT
public:
    explicit AuthController(QObject* parent = nullptr);

    TextInputModel emailController;
    TextInputModel passwordController;
    bool isLoading = false;
    QString accessToken;
    QString refreshToken;
};
