/*
 * Holds the newest shell in a global pointer; an older shell's destructor leaves a newer one in
 * place.
 */
#include "core/app_shell.h"

namespace {
AppShell* g_instance = nullptr;
} // namespace

AppShell* AppShell::instance() {
    return g_instance;
}

AppShell::AppShell() {
    g_instance = this;
}

AppShell::~AppShell() {
    if (g_instance == this)
        g_instance = nullptr;
}
