#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// Removing the stored sign-in, and owning up when that fails. A token the keyring would not
// remove is remembered by a marker in the preferences store, and removed again at the next
// start until the keyring lets it go; a later successful sign-in replaces the tokens and so
// drops the marker.
namespace SignOut {

// The red banner of a sign-out that left something behind.
inline const QString incompleteTitle = QStringLiteral("Sign-out incomplete");
inline const QString tokensLeftMessage =
    QStringLiteral("The stored sign-in could not be removed from the system keyring.");
inline const QString emailLeftMessage =
    QStringLiteral("The stored e-mail address could not be removed from the preferences file.");

struct Outcome {
    bool emailRemoved = false;
    bool tokensRemoved = false;
};

// Starts the three removals at once, writes the summary line, then one line per removal as
// it completes, and completes when all three have. Sets the marker when a token stayed.
QCoro::Task<Outcome> removeCredentials();

// At start: when the marker is set, removes both tokens again and clears the marker once they
// are gone. Completes with true when nothing is left pending.
QCoro::Task<bool> finishPendingRemoval();

// After a successful sign-in has stored fresh tokens: a sign-out that failed earlier must not
// remove them.
QCoro::Task<> forgetPendingRemoval();

} // namespace SignOut
