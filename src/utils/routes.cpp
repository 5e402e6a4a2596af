/*
 * Maps route names to screen factories. Each call makes a fresh screen, and the home screen gets
 * the camera controller looked up at that moment.
 */
#include "utils/routes.h"

#include "controllers/camera_controller.h"
#include "core/service_registry.h"
#include "screens/home_screen.h"
#include "screens/login_screen.h"

Navigator::RouteTable routes() {
    return {
        {QString::fromLatin1(Routes::home),
         [] { return new HomeScreen(ServiceRegistry::find<MyCameraController>()); }},
        {QString::fromLatin1(Routes::login), [] { return new LoginScreen(); }},
    };
}
