/*
 * Keeps the service's accounts as a JSON file mapping each e-mail address to a password hash.
 * setPassword checks its input, hashes the password, then takes an exclusive lock on a separate
 * accounts.lock file, re-reads the file, merges the one account and rewrites the whole file
 * through writeFileAtomically. verify takes no lock: it reads the file afresh and checks the
 * password against the stored hash, or against a dummy hash made once on first need.
 */
#include "account_store.h"

#include "data_folder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sodium.h>
#include <sstream>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The only version load accepts. Because setPassword loads before writing, a file of any other
// version is refused rather than overwritten.
constexpr int fileVersion = 1;

std::string hashPassword(std::string_view password) {
    char hash[crypto_pwhash_STRBYTES];
    // A nonzero result means libsodium could not do the work, which the message reports as lack of
    // memory.
    if (crypto_pwhash_str(hash, password.data(), password.size(),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        throw std::runtime_error("not enough memory to hash the password");
    }
    // crypto_pwhash_str leaves a NUL-terminated string holding salt, limits and hash, so the
    // conversion stops at its end.
    return hash;
}

// Serialises writers of the accounts file across processes (two add-account runs at once),
// so neither loses the other's account.
class WriterLock {
public:
    explicit WriterLock(const std::filesystem::path& path)
        : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        // flock blocks until no other descriptor holds the lock; closing m_fd in the destructor
        // releases it.
        if (m_fd < 0 || ::flock(m_fd, LOCK_EX) != 0)
            throw std::runtime_error("cannot lock " + path.string() + ": " + std::strerror(errno));
    }
    ~WriterLock() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

private:
    int m_fd;
};

} // namespace

AccountStore::AccountStore(std::filesystem::path dataFolder)
    : m_folder(std::move(dataFolder))
    , m_file(m_folder / "accounts.json") {}

bool AccountStore::isUsableEmail(std::string_view email) {
    if (email.size() < 3 || email.size() > 254)
        return false;
    const auto at = email.find('@');
    // Refuses "@b", "a@", "a@b@c" and any address without "@"; "a@b" is the shortest accepted.
    if (at == std::string_view::npos || at == 0 || at + 1 == email.size() ||
        email.find('@', at + 1) != std::string_view::npos) {
        return false;
    }
    for (const char c : email) {
        const auto byte = static_cast<unsigned char>(c);
        // Space, tab and other control bytes fail; bytes from 0x80 up pass, so UTF-8 addresses are
        // kept.
        if (byte <= 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

std::map<std::string, std::string> AccountStore::load() const {
    std::ifstream in(m_file, std::ios::binary);
    if (!in) {
        // A missing file means no accounts yet and gives an empty map; a file that exists but
        // cannot be opened is an error.
        if (!std::filesystem::exists(m_file))
            return {};
        throw std::runtime_error("cannot read " + m_file.string());
    }
    std::stringstream text;
    text << in.rdbuf();

    std::map<std::string, std::string> accounts;
    try {
        const auto document = nlohmann::json::parse(text.str());
        if (document.at("version").get<int>() != fileVersion)
            throw std::runtime_error("unknown version");
        // If an address appears twice in the file, the later entry wins.
        for (const auto& account : document.at("accounts"))
            accounts[account.at("email").get<std::string>()] =
                account.at("hash").get<std::string>();
    } catch (const nlohmann::json::exception& error) {
        // Only parse and lookup errors from nlohmann::json are rewrapped; the "unknown version"
        // error passes through as it is.
        throw std::runtime_error(m_file.string() + " is damaged: " + error.what());
    }
    return accounts;
}

bool AccountStore::setPassword(const std::string& email, std::string_view password) {
    if (!isUsableEmail(email))
        throw std::invalid_argument("\"" + email + "\" is not a usable e-mail address");
    if (password.empty())
        throw std::invalid_argument("the password is empty");
    // The costly hash is made before taking the lock, so other writers do not wait on it.
    std::string hash = hashPassword(password);

    WriterLock lock(m_folder / "accounts.lock");
    // Re-reading under the lock keeps an account another process wrote since this one started.
    auto accounts = load();
    const bool replaced = accounts.contains(email);
    accounts[email] = std::move(hash);

    nlohmann::json list = nlohmann::json::array();
    // std::map iterates in address order, so the file lists accounts sorted by address.
    for (const auto& [address, accountHash] : accounts)
        list.push_back({{"email", address}, {"hash", accountHash}});
    const nlohmann::json document = {{"version", fileVersion}, {"accounts", std::move(list)}};
    writeFileAtomically(m_file, document.dump(2) + "\n");
    return replaced;
}

const std::string& AccountStore::dummyHash() const {
    // call_once lets concurrent verify calls share one dummy hash, made from 32 random bytes;
    // later calls return the cached string.
    std::call_once(m_dummyOnce, [this] {
        unsigned char random[32];
        randombytes_buf(random, sizeof random);
        m_dummyHash =
            hashPassword(std::string_view(reinterpret_cast<const char*>(random), sizeof random));
    });
    return m_dummyHash;
}

bool AccountStore::verify(const std::string& email, std::string_view password) const {
    const auto accounts = load();
    const auto found = accounts.find(email);
    const std::string& hash = found != accounts.end() ? found->second : dummyHash();
    const bool matches =
        crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
    // The dummy hash comes from random bytes, but the found check guarantees an unknown address is
    // refused whatever the comparison says.
    return matches && found != accounts.end();
}
