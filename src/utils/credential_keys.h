#pragma once

#include <QString>

// The names of the three credential entries: the e-mail address lives in the preferences store,
// the two tokens in the secret store. They are QStrings, not Latin-1 literals, so that passing
// one to an awaited operation creates no temporary (see CONTRIBUTING.md, coroutines).
namespace CredentialKeys {
inline const QString userEmail = QStringLiteral("user_email");
inline const QString accessToken = QStringLiteral("access_token");
inline const QString refreshToken = QStringLiteral("refresh_token");
} // namespace CredentialKeys
