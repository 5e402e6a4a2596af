/*
 * Issues and checks access tokens. issue makes two random tokens and stores only a digest of the
 * access token, together with its account and expiry. accountOf hashes the presented token and
 * looks up that digest. A single mutex guards the map. Expired entries are swept out whenever a
 * token is issued, and an expired entry found by a lookup is removed then.
 */
#include "token_registry.h"

#include "encoding.h"

#include <array>
#include <sodium.h>

namespace {

std::string randomToken() {
    std::array<unsigned char, 32> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    return base64UrlEncode(bytes);
}

std::string digestOf(std::string_view token) {
    std::array<unsigned char, crypto_generichash_BYTES> digest{};
    // Unkeyed hashing (null key, length 0) maps the same token to the same digest every time,
    // which lookup depends on.
    crypto_generichash(digest.data(), digest.size(),
                       reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr,
                       0);
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

} // namespace

TokenRegistry::TokenRegistry(std::chrono::seconds lifetime)
    : m_lifetime(lifetime) {}

IssuedTokens TokenRegistry::issue(const std::string& email) {
    // The tokens are made and the time is read before the lock is taken, which keeps the locked
    // section short.
    IssuedTokens tokens{randomToken(), randomToken()};
    const auto now = Clock::now();
    std::lock_guard lock(m_mutex);
    dropExpired(now);
    // Only the access token is recorded, so accountOf never accepts the refresh token.
    m_live[digestOf(tokens.access)] = Entry{email, now + m_lifetime};
    return tokens;
}

std::optional<std::string> TokenRegistry::accountOf(std::string_view accessToken) {
    const std::string digest = digestOf(accessToken);
    const auto now = Clock::now();
    std::lock_guard lock(m_mutex);
    const auto found = m_live.find(digest);
    if (found == m_live.end())
        return std::nullopt;
    // The comparison is <=, so a token stops being valid at exactly its expiry instant.
    if (found->second.expires <= now) {
        m_live.erase(found);
        return std::nullopt;
    }
    return found->second.email;
}

void TokenRegistry::dropExpired(Clock::time_point now) {
    std::erase_if(m_live, [now](const auto& item) { return item.second.expires <= now; });
}
