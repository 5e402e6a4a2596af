#include "controllers/camera_controller.h"

MyCameraController::MyCameraController(QObject* parent)
    : ControllerBase(parent) {}
