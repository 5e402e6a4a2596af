#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// The front through which the login writes the three credential entries and the user badge
// reads the e-mail address. Each operation first obtains its store; none reports a success
// flag. Failures of a store arrive as exceptions (AppError).
class TokenManager {
public:
    TokenManager() = delete;

    // Complete once the token is in the secret store.
    static QCoro::Task<> saveAccessToken(QString token);
    static QCoro::Task<> saveRefreshToken(QString token);
    // Completes once the preferences file has been rewritten, or the rewrite has failed (the
    // address then stays for this run only, and the store says so on the debug output).
    static QCoro::Task<> saveUserEmail(QString email);
    // Nothing when no address is stored; fails when the preferences cannot be loaded.
    static QCoro::Task<std::optional<QString>> getUserEmail();
};
