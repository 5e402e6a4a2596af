#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

// Turns the system's requests to end the process into a Qt signal on the thread that made this
// object, so that the program can end by its ordinary path instead of dying on the spot: SIGTERM
// (the session ends at logout, a service manager stops the program), SIGINT (Ctrl+C in its
// terminal) and SIGHUP (its terminal closes; logind sends it right after SIGTERM at logout).
//
// The handler only writes the signal's number into a socket pair, which is all a signal handler
// may safely do; a socket notifier reads it on this thread. One object at a time per process.
// Once the object is gone the three signals are ignored: the program is ending by then.
//
// Unix only. On Windows these signals do not come from the session (its end arrives as a window
// message, which Qt handles), so nothing is installed there and received() never comes.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False where the signals are not handled: on Windows, for a second object, or when the
    // handlers could not be installed (a debug line says why). They then end the process at
    // once, as they do without this object.
    bool isInstalled() const { return m_notifier != nullptr; }

Q_SIGNALS:
    // Once per signal received; `name` is the signal's name, like "SIGTERM".
    void received(const QString& name);

private:
    void readPending();

    QSocketNotifier* m_notifier = nullptr;
};
