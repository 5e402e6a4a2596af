/*
 * Reads a password from standard input in one of two ways, chosen by whether standard input is a
 * terminal. On a terminal it prompts on standard error and reads one line while an EchoOff guard
 * keeps echo off. Otherwise it takes all input up to its end. Both paths then trim one trailing
 * line break.
 */
#include "password_input.h"

#include <cstdio>
#include <iostream>
#include <iterator>
#include <termios.h>
#include <unistd.h>

namespace {

// Turns terminal echo off for its lifetime.
class EchoOff {
public:
    EchoOff() {
        // m_active is true only when the settings were both read and changed, so the destructor
        // restores only what it altered.
        m_active = ::tcgetattr(STDIN_FILENO, &m_saved) == 0;
        if (m_active) {
            termios quiet = m_saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // TCSAFLUSH drops input that was typed but not yet read before echo goes off.
            m_active = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~EchoOff() {
        if (m_active)
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    termios m_saved{};
    bool m_active = false;
};

} // namespace

std::string readPassword() {
    std::string password;
    if (::isatty(STDIN_FILENO)) {
        std::fputs("Password: ", stderr);
        std::fflush(stderr);
        {
            // The inner block ends the guard before the newline is written, so echo is back on by
            // then.
            EchoOff quiet;
            std::getline(std::cin, password);
        }
        std::fputs("\n", stderr);
    } else {
        password.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    }
    // getline has already removed the newline, so this mainly trims piped input: "a\r\n" becomes
    // "a", while "a\r" keeps its "\r".
    if (password.ends_with('\n')) {
        password.pop_back();
        if (password.ends_with('\r'))
            password.pop_back();
    }
    return password;
}
