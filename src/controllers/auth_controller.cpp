#include "controllers/auth_controller.h"

AuthController::AuthController(QObject* parent)
    : ControllerBase(parent) {}
