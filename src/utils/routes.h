#pragma once

#include "core/route_names.h"
#include "gui/navigator.h"

// Route name → function that makes the screen.
Navigator::RouteTable routes();
