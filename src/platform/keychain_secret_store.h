#pragma once

#include "platform/secret_store.h"

// Secrets in the system's credential vault (Secret Service on Linux, Credential Manager on
// Windows), through QtKeychain.
class KeychainSecretStore : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(const QString& key) override;
    QCoro::Task<> write(const QString& key, const QString& value) override;
    QCoro::Task<bool> remove(const QString& key) override;
};
