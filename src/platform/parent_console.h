#pragma once

#include <QtGlobal>

#ifdef Q_OS_WIN
// A program built as a windowed application has no console of its own, so its debug output is
// lost even when it was started from one. This attaches the console of the process that
// started it, if there is one, and sends standard output and error there, unless they were
// redirected (to a file or a pipe), which then keep working as they are.
void attachParentConsole();
#else
// Elsewhere the standard streams already reach whatever started the program.
inline void attachParentConsole() {}
#endif
