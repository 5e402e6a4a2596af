#pragma once

// The initial binding: creates the two controllers and registers them for the whole run,
// before any screen exists.
struct AllBinder {
    static void dependencies();
};
