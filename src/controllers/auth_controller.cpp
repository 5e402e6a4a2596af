#include "controllers/auth_controller.h"

AuthController::AuthController(QObject* parent)
    : ControllerBase(parent) {}

QCoro::Task<> AuthController::loginUser() {
    // The login exchange is not written yet.
    co_return;
}
