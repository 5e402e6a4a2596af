/*
 * Each call awaits its store once: the tokens go straight into the secret store under their keys,
 * and the e-mail address goes through the preferences store.
 */
#include "platform/token_manager.h"

#include "platform/credential_keys.h"
#include "platform/facilities.h"
#include "platform/preferences_store.h"
#include "platform/secret_store.h"

QCoro::Task<> TokenManager::saveAccessToken(QString token) {
    co_await Facilities::secretStore().write(CredentialKeys::accessToken, token);
}

QCoro::Task<> TokenManager::saveRefreshToken(QString token) {
    co_await Facilities::secretStore().write(CredentialKeys::refreshToken, token);
}

QCoro::Task<> TokenManager::saveUserEmail(QString email) {
    PreferencesStore& store = Facilities::preferences();
    // load() is awaited before both set() and get(), so neither runs on a store that has not been
    // loaded.
    co_await store.load();
    co_await store.set(CredentialKeys::userEmail, email);
}

QCoro::Task<std::optional<QString>> TokenManager::getUserEmail() {
    PreferencesStore& store = Facilities::preferences();
    co_await store.load();
    co_return store.get(CredentialKeys::userEmail);
}
