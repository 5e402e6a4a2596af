#include "platform/termination_signals.h"

// The session's end reaches a Windows program as a window message, which Qt handles; there is
// nothing to install.
TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent) {}

TerminationSignals::~TerminationSignals() = default;
