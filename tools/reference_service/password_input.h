#pragma once

#include <string>

// Reads a password from standard input. From a terminal: one line, asked for on standard error
// with echo turned off. Otherwise: everything up to end of input, less one trailing line break
// ("\n" or "\r\n"), so that `echo secret | ...` and a password file both work.
std::string readPassword();
