#pragma once

#include "core/navigator.h"
#include "core/route_names.h"

// Route name → function that makes the screen.
Navigator::RouteTable routes();
