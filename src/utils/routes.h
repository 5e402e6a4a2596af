#pragma once

#include "core/navigator.h"

// The named routes of the application.
namespace Routes {
inline constexpr const char* home = "/";
inline constexpr const char* login = "/login";
inline constexpr const char* initial = login;
} // namespace Routes

// Route name → function that makes the screen.
Navigator::RouteTable routes();
