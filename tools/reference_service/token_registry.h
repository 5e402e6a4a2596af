#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

struct IssuedTokens {
    std::string access;
    std::string refresh;
};

// The live access tokens, in memory only: a restart signs everybody out. Each token is 256
// random bits written as base64url without padding (43 characters). The registry keeps a
// digest of each token rather than the token, so a lookup compares digests and its timing
// says nothing about how much of a guessed token was right.
class TokenRegistry {
public:
    explicit TokenRegistry(std::chrono::seconds lifetime);

    // New access and refresh tokens for the account. Only the access token opens /post/: the
    // service has no refresh exchange, and the refresh token is handed out because clients
    // expect the pair.
    IssuedTokens issue(const std::string& email);

    // The account of a live access token; nothing for an unknown or expired one.
    std::optional<std::string> accountOf(std::string_view accessToken);

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        std::string email;
        Clock::time_point expires;
    };

    void dropExpired(Clock::time_point now);

    std::chrono::seconds m_lifetime;
    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_live; // digest of the token -> entry
};
