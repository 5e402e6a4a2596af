#include "controllers/sign_out.h"

#include "core/async.h"
#include "core/debug_output.h"
#include "core/errors.h"
#include "platform/credential_keys.h"
#include "platform/facilities.h"
#include "platform/preferences_store.h"
#include "platform/secret_store.h"

namespace {

const QString emailLine = QStringLiteral("email removed : ");
const QString tokenLine = QStringLiteral("Token removed : ");
const QString markerValue = QStringLiteral("true");

// Counts the sign-ins that stored fresh tokens: a sign-out that started before one of them
// must not mark those tokens for removal.
int g_signInGeneration = 0;

// Writes one line when the removal completes: the label and whether it succeeded. A removal
// that fails outright counts as not removed; its error still reaches the handler of uncaught
// errors.
QCoro::Task<bool> reportRemoval(QCoro::Task<bool> removal, QString label) {
    bool removed = false;
    try {
        removed = co_await std::move(removal);
    } catch (...) {
        debugPrint(label + QStringLiteral("false"));
        reportUncaughtError(describeException(std::current_exception()));
        co_return false;
    }
    debugPrint(label + (removed ? QStringLiteral("true") : QStringLiteral("false")));
    co_return removed;
}

// The e-mail entry lives in the preferences store, which has to be loaded first.
QCoro::Task<bool> removeUserEmail() {
    PreferencesStore& preferences = Facilities::preferences();
    co_await preferences.load();
    auto removal = preferences.remove(CredentialKeys::userEmail);
    co_return co_await std::move(removal);
}

// A marker that cannot be written is said once on the debug output; the sign-out itself has
// been reported already.
QCoro::Task<> setMarker(bool pending) {
    QString failure;
    try {
        PreferencesStore& preferences = Facilities::preferences();
        co_await preferences.load();
        QCoro::Task<bool> writing =
            pending ? preferences.set(CredentialKeys::pendingTokenRemoval, markerValue)
                    : preferences.remove(CredentialKeys::pendingTokenRemoval);
        if (co_await std::move(writing))
            co_return;
        failure = QStringLiteral("the preferences file could not be written");
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    debugPrint(QStringLiteral("Could not %1 the pending token removal: %2")
                   .arg(pending ? QStringLiteral("record") : QStringLiteral("clear"), failure));
}

} // namespace

namespace SignOut {

QCoro::Task<Outcome> removeCredentials() {
    const int generation = g_signInGeneration;
    // All three removals start at once; none waits for another, and a preferences file that
    // cannot be read does not keep the tokens in the secret store.
    SecretStore& secrets = Facilities::secretStore();
    auto email = removeUserEmail();
    auto accessToken = secrets.remove(CredentialKeys::accessToken);
    auto refreshToken = secrets.remove(CredentialKeys::refreshToken);
    debugPrint(QStringLiteral("Removed Email and Token credentials from Local Storage!"));
    // Each line follows the summary, in the order the removals complete.
    auto emailReport = reportRemoval(std::move(email), emailLine);
    auto accessReport = reportRemoval(std::move(accessToken), tokenLine);
    auto refreshReport = reportRemoval(std::move(refreshToken), tokenLine);

    Outcome outcome;
    outcome.emailRemoved = co_await std::move(emailReport);
    const bool accessRemoved = co_await std::move(accessReport);
    const bool refreshRemoved = co_await std::move(refreshReport);
    outcome.tokensRemoved = accessRemoved && refreshRemoved;
    if (!outcome.tokensRemoved && generation == g_signInGeneration)
        co_await setMarker(true);
    co_return outcome;
}

QCoro::Task<bool> finishPendingRemoval() {
    const int generation = g_signInGeneration;
    if (!Facilities::hasPreferences())
        co_return true;
    PreferencesStore& preferences = Facilities::preferences();
    try {
        co_await preferences.load();
    } catch (...) {
        // Whether a removal is pending cannot be known; the next start asks again.
        co_return true;
    }
    if (!preferences.get(CredentialKeys::pendingTokenRemoval))
        co_return true;

    debugPrint(QStringLiteral("Removing the tokens an earlier sign-out left in the keyring"));
    SecretStore& secrets = Facilities::secretStore();
    auto accessToken = reportRemoval(secrets.remove(CredentialKeys::accessToken), tokenLine);
    auto refreshToken = reportRemoval(secrets.remove(CredentialKeys::refreshToken), tokenLine);
    const bool accessRemoved = co_await std::move(accessToken);
    const bool refreshRemoved = co_await std::move(refreshToken);
    // A sign-in during the removal stored new tokens after these removals were sent; it has
    // dropped the marker itself.
    if (generation != g_signInGeneration)
        co_return true;
    if (!accessRemoved || !refreshRemoved)
        co_return false;
    co_await setMarker(false);
    co_return true;
}

QCoro::Task<> forgetPendingRemoval() {
    ++g_signInGeneration;
    PreferencesStore& preferences = Facilities::preferences();
    try {
        co_await preferences.load();
    } catch (...) {
        co_return; // the sign-in has said why the preferences failed
    }
    if (preferences.get(CredentialKeys::pendingTokenRemoval))
        co_await setMarker(false);
}

} // namespace SignOut
