#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

// The accounts of the service: a JSON file "accounts.json" in the data folder that maps each
// e-mail address to a salted Argon2id hash (libsodium's crypto_pwhash_str, interactive limits).
// No password is ever stored. The file is re-read on every check, so an account added while
// the service runs counts at once; writes replace it atomically with mode 0600.
class AccountStore {
public:
    explicit AccountStore(std::filesystem::path dataFolder);

    // Adds the account, or gives an existing one this new password. Returns true when an
    // account was replaced. Throws std::invalid_argument for an unusable address or an empty
    // password, std::runtime_error when the file cannot be read or written.
    bool setPassword(const std::string& email, std::string_view password);

    // True when the account exists and the password matches. An unknown address costs the
    // same work as a known one (a check against a dummy hash), so the answer time does not
    // tell which addresses exist. Throws std::runtime_error when the file is unreadable.
    bool verify(const std::string& email, std::string_view password) const;

    // An address this store accepts: 3 to 254 bytes, one "@" with text on both sides, no white
    // space or control characters.
    static bool isUsableEmail(std::string_view email);

    // Makes the dummy hash now, so that the first check of an unknown address is not the one
    // that pays for it.
    void prepareChecks() const { dummyHash(); }

    std::filesystem::path filePath() const { return m_file; }

private:
    std::map<std::string, std::string> load() const;
    const std::string& dummyHash() const;

    std::filesystem::path m_folder;
    std::filesystem::path m_file;
    mutable std::once_flag m_dummyOnce;
    mutable std::string m_dummyHash;
};
