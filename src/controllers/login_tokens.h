#pragma once

#include <QString>

// The two tokens of an accepted login.
struct LoginTokens {
    QString access;
    QString refresh;
};

// Reads {"token":{"access":"…","refresh":"…"}} from the reply text; other members, anywhere,
// are ignored. Anything else throws LoginError (BrokenReply), whose description never quotes
// the text.
LoginTokens parseLoginTokens(const QString& replyText);
