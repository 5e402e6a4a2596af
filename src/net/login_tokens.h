#pragma once

#include <QString>

// The most a token may take in UTF-8; real ones are a few hundred bytes.
inline constexpr qsizetype maxTokenBytes = 64 * 1024;

// The two tokens of an accepted login.
struct LoginTokens {
    QString access;
    QString refresh;
};

// Reads {"token":{"access":"…","refresh":"…"}} from the reply text; other members, anywhere,
// are ignored. A token longer than maxTokenBytes or holding a control character (C0 or DEL)
// could not be stored and sent as it is, so it makes the reply broken too. Anything else throws
// LoginError (BrokenReply), whose description never quotes the text.
LoginTokens parseLoginTokens(const QString& replyText);
