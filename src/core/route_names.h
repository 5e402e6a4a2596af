#pragma once

// The names of the application's named routes. Kept apart from the table that makes their
// screens, so that code which only names a screen does not depend on every screen.
namespace Routes {
inline constexpr const char* home = "/";
inline constexpr const char* login = "/login";
inline constexpr const char* initial = login;
} // namespace Routes
