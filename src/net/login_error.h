#pragma once

#include "core/errors.h"

#include <QtGlobal>

#include <chrono>

// Why a login ended without a usable answer, sorted by what the operator can make of it. The
// description goes to the debug output as before; reason() is what the operator is told. Both
// are fixed wording: neither ever holds a password, a token or any part of a reply.
class LoginError : public AppError {
public:
    enum class Kind {
        // The login address in the settings is not an http or https address with a host.
        BadAddress,
        // No connection could be made (refused, host unknown, no network).
        Unreachable,
        // No byte moved in either direction for the stall limit.
        TimedOut,
        // Something came back, but nothing that could be read: cut short, not HTTP, not valid
        // in its charset, or an acceptance without the two tokens.
        BrokenReply,
        // The credential store failed while the sign-in was being saved.
        StoreFailed,
    };

    LoginError(Kind kind, const QString& description, const QString& reason)
        : AppError(description)
        , m_kind(kind)
        , m_reason(reason) {}

    static LoginError badAddress(const QString& description);
    static LoginError unreachable(const QString& description);
    static LoginError timedOut(const QString& description, std::chrono::milliseconds limit);
    static LoginError brokenReply(const QString& description);
    // A BrokenReply whose body is larger than `limit` bytes.
    static LoginError replyTooLarge(const QString& description, qint64 limit);
    // The tokens could not be written to the secret store.
    static LoginError secretStoreFailed(const QString& description);
    // The preferences, where the e-mail address goes, could not be read.
    static LoginError preferencesFailed(const QString& description);

    Kind kind() const { return m_kind; }
    // One sentence in plain words, fit for a banner.
    const QString& reason() const { return m_reason; }

private:
    Kind m_kind;
    QString m_reason;
};
