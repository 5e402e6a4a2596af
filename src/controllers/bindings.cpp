/*
 * Registers one auth controller, one camera controller and one record keeper as permanent
 * instances each time dependencies() is called.
 */
#include "controllers/bindings.h"

#include "controllers/auth_controller.h"
#include "controllers/camera_controller.h"
#include "controllers/record_keeper.h"
#include "core/service_registry.h"

void AllBinder::dependencies() {
    ServiceRegistry::registerInstance(std::make_unique<AuthController>(), /*permanent=*/true);
    ServiceRegistry::registerInstance(std::make_unique<MyCameraController>(), /*permanent=*/true);
    ServiceRegistry::registerInstance(std::make_unique<RecordKeeper>(), /*permanent=*/true);
}
