#pragma once

#include "core/settings.h"
#include "net/reply_stall_guard.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

// The most a login reply may hold; two tokens and a few fields fit many times over.
inline constexpr qint64 maxLoginReplyBytes = 1024 * 1024;

// What came back for a login request: any status counts as an answer.
struct LoginReply {
    int statusCode = 0;
    // The Content-Type header as received; nothing when the reply has none.
    std::optional<QByteArray> contentType;
    // The whole body, whatever the status.
    QByteArray body;
};

// The login address: the base URL followed by "/auth/login/". Throws LoginError (BadAddress)
// when that is not an http or https address with a host.
QUrl loginUrl(const QString& baseUrl);

// POSTs the JSON body (Content-Type "application/json; charset=utf-8") on a connection of its
// own, closed once the reply is read, and waits for the whole reply. Redirects are answers,
// not followed. Throws LoginError when no complete reply arrives: Unreachable when no
// connection was made (host unknown, connection refused, no network), TimedOut when no byte
// moved either way for `stallLimit`, BrokenReply when the connection broke or the reply was not
// HTTP, and BrokenReply too when the body is, or says it is, larger than maxLoginReplyBytes
// (the request is then aborted at once). The description never holds any part of the body sent
// or received.
QCoro::Task<LoginReply> sendLoginRequest(QUrl url, QByteArray body,
                                         std::chrono::milliseconds stallLimit = defaultStallLimit);
