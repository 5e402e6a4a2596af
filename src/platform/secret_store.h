#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// The operating system's per-user protected store for secrets (never a plaintext file). Every
// operation completes or fails within a time limit, even when the store never answers.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The stored secret, or nothing when none is stored. Throws AppError when the store fails;
    // the description never holds the secret.
    virtual QCoro::Task<std::optional<QString>> read(const QString& key) = 0;
    // Throws AppError when the store fails; the description never holds the secret.
    virtual QCoro::Task<> write(const QString& key, const QString& value) = 0;
    // True when the store no longer holds the key (also when it held nothing), false when the
    // removal failed.
    virtual QCoro::Task<bool> remove(const QString& key) = 0;
};
