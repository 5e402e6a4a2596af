/*
 * Answers a login by checking, in order, the declared media type, the body size, the JSON shape
 * and the credentials against the account store. Only then does it ask the token registry for an
 * access and refresh pair, sent back nested under "token". Each failed check ends the handler with
 * its own error reply.
 */
#include "login_endpoint.h"

#include "http_replies.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace {

// Far above any real address and password; keeps the password hash's input bounded.
constexpr std::size_t largestLoginBody = 16 * 1024;

struct Credentials {
    std::string email;
    std::string password;
};

std::optional<Credentials> credentialsOf(const std::string& body) {
    // Parsing rejects text that is not UTF-8.
    const auto document = nlohmann::json::parse(body, nullptr, false);
    // With exceptions off, a failed parse gives a discarded value, which is not an object, so
    // malformed JSON and JSON arrays or scalars both end here.
    if (!document.is_object())
        return std::nullopt;
    const auto email = document.find("email");
    const auto password = document.find("password");
    // Other members are ignored, but both must be strings: {"email": 5, "password": "x"} is
    // refused.
    if (email == document.end() || password == document.end() || !email->is_string() ||
        !password->is_string()) {
        return std::nullopt;
    }
    return Credentials{email->get<std::string>(), password->get<std::string>()};
}

} // namespace

LoginEndpoint::LoginEndpoint(const AccountStore& accounts, TokenRegistry& tokens)
    : m_accounts(accounts)
    , m_tokens(tokens) {}

void LoginEndpoint::handle(const httplib::Request& request, httplib::Response& response) const {
    // Case and parameters do not matter, so "application/JSON; charset=utf-8" passes; a missing
    // header gives an empty type and 415.
    if (mediaTypeOf(request.get_header_value("Content-Type")) != "application/json")
        return replyError(response, 415, "The body must be JSON (application/json).");
    // The size is checked before parsing, so no more than 16 KiB ever reaches the parser and the
    // password check.
    if (request.body.size() > largestLoginBody)
        return replyError(response, 413, "The login body is too large.");
    const auto credentials = credentialsOf(request.body);
    if (!credentials) {
        return replyError(response, 400,
                          "The body must be a JSON object with the strings email and password.");
    }
    // Only verified credentials reach the token registry, the one step here that changes shared
    // state.
    if (!m_accounts.verify(credentials->email, credentials->password))
        return replyError(response, 401, "The e-mail address or the password is wrong.");

    const IssuedTokens tokens = m_tokens.issue(credentials->email);
    replyJson(response, 200, {{"token", {{"access", tokens.access}, {"refresh", tokens.refresh}}}});
}
