#pragma once

#include <QLatin1String>

// The names of the three credential entries: the e-mail address lives in the preferences store,
// the two tokens in the secret store.
namespace CredentialKeys {
inline constexpr QLatin1String userEmail("user_email");
inline constexpr QLatin1String accessToken("access_token");
inline constexpr QLatin1String refreshToken("refresh_token");
} // namespace CredentialKeys
