#pragma once

#include <QString>

// The names of the three credential entries, and of the marker of a sign-out that left a token
// behind: the e-mail address and the marker live in the preferences store,
// the two tokens in the secret store. They are QStrings, not Latin-1 literals, so that passing
// one to an awaited operation creates no temporary (see CONTRIBUTING.md, coroutines).
namespace CredentialKeys {
inline const QString userEmail = QStringLiteral("user_email");
inline const QString accessToken = QStringLiteral("access_token");
inline const QString refreshToken = QStringLiteral("refresh_token");
// Set in the preferences store while a sign-out left a token in the secret store.
inline const QString pendingTokenRemoval = QStringLiteral("pending_token_removal");
} // namespace CredentialKeys
