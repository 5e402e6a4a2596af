#include "core/debug_output.h"
#include "platform/termination_signals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> handledSignals{SIGTERM, SIGINT, SIGHUP};

// The handler writes into ends[0], the notifier reads ends[1]. Made once and never closed: a
// handler still running on another thread while an object goes must not write into a closed
// descriptor, or into another file that took its number.
int ends[2] = {-1, -1};
bool objectExists = false;
std::array<bool, handledSignals.size()> installed{};
// Which signals were ignored when the first object came, before this file ignored any itself.
std::array<bool, handledSignals.size()> ignoredAtStart{};
bool startSeen = false;

void onTerminationSignal(int number) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(number);
    // A full pair already holds enough requests to end.
    [[maybe_unused]] const ssize_t written = ::write(ends[0], &byte, 1);
    errno = saved;
}

QString nameOf(int number) {
    switch (number) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(number);
    }
}

bool makeEnds() {
    if (ends[0] != -1)
        return true;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return false;
    for (const int end : pair) {
        // Not handed to the programs the process starts (the speech server); never blocking, in
        // the handler least of all.
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
    }
    ends[0] = pair[0];
    ends[1] = pair[1];
    return true;
}

// Bytes of signals that came while no object existed are not for this one.
void drain() {
    unsigned char bytes[64];
    while (::read(ends[1], bytes, sizeof bytes) > 0) {
    }
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent) {
    if (objectExists) {
        debugPrint(QStringLiteral("The termination signals are already handled elsewhere in "
                                  "this process."));
        return;
    }
    if (!makeEnds()) {
        debugPrint(QStringLiteral("The termination signals cannot be handled (socketpair: %1); "
                                  "they will end the program at once.")
                       .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    objectExists = true;
    drain();
    m_notifier = new QSocketNotifier(ends[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPending);

    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // System calls that a signal interrupts elsewhere in the program are carried on.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < handledSignals.size(); ++i) {
        if (!startSeen) {
            struct sigaction previous = {};
            sigaction(handledSignals[i], nullptr, &previous);
            ignoredAtStart[i] = previous.sa_handler == SIG_IGN;
        }
        // A signal ignored from the start stays so: a program started with nohup, or in the
        // background by a shell, is not meant to end on it.
        installed[i] = !ignoredAtStart[i];
        if (installed[i])
            sigaction(handledSignals[i], &action, nullptr);
    }
    startSeen = true;
}

TerminationSignals::~TerminationSignals() {
    if (!m_notifier)
        return;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (std::size_t i = 0; i < handledSignals.size(); ++i) {
        if (installed[i])
            sigaction(handledSignals[i], &ignore, nullptr);
        installed[i] = false;
    }
    objectExists = false;
}

void TerminationSignals::readPending() {
    unsigned char bytes[16];
    for (;;) {
        const ssize_t count = ::read(ends[1], bytes, sizeof bytes);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        for (ssize_t i = 0; i < count; ++i)
            Q_EMIT received(nameOf(bytes[i]));
    }
}
