/*
 * Points a windowed program's standard output and error at the console of the process that started
 * it, and leaves any stream already going to a file or pipe as it is.
 */
#include "platform/parent_console.h"

#include <qt_windows.h>

#include <cstdio>

namespace {

bool isRedirected(DWORD stream) {
    const HANDLE handle = GetStdHandle(stream);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;
    const DWORD type = GetFileType(handle);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

} // namespace

void attachParentConsole() {
    const bool outputRedirected = isRedirected(STD_OUTPUT_HANDLE);
    const bool errorRedirected = isRedirected(STD_ERROR_HANDLE);
    // With both streams redirected no console is attached at all.
    if ((outputRedirected && errorRedirected) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    FILE* reopened = nullptr;
    if (!outputRedirected)
        freopen_s(&reopened, "CONOUT$", "w", stdout);
    if (!errorRedirected)
        freopen_s(&reopened, "CONOUT$", "w", stderr);
}
