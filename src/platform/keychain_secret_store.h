#pragma once

#include "platform/secret_store.h"

#include <chrono>

// Secrets in the system's credential vault (Secret Service on Linux, Credential Manager on
// Windows), through QtKeychain: one entry per key under our service name, never a plaintext
// fallback. Each operation gets a time limit of its own, so a vault that never answers fails it
// with a clear error instead of holding it for the D-Bus time-out (25 s or more).
class KeychainSecretStore : public SecretStore {
public:
    static constexpr const char* serviceName = "Zelbrin App";
    static constexpr std::chrono::milliseconds defaultTimeLimit{10'000};
    // The largest secret written, in UTF-8: far below the D-Bus message limit (128 MiB at most,
    // often less), beyond which the bus drops the connection instead of failing the call.
    static constexpr qsizetype maxSecretBytes = 1024 * 1024;

    explicit KeychainSecretStore(std::chrono::milliseconds timeLimit = defaultTimeLimit);

    QCoro::Task<std::optional<QString>> read(const QString& key) override;
    QCoro::Task<> write(const QString& key, const QString& value) override;
    QCoro::Task<bool> remove(const QString& key) override;

private:
    std::chrono::milliseconds m_timeLimit;
};
