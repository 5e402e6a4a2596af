/*
 * Sends the login POST and turns the outcome into either a LoginReply or a LoginError. loginUrl
 * builds and checks the address first; sendLoginRequest posts through a ServiceRequest, waits for
 * the reply to finish, then sorts the ending in a fixed order: a body over the cap, then a stall,
 * then a failure in transfer, and only after those does an HTTP status of any value count as an
 * answer. The helpers in the anonymous namespace decide which network errors are transfer
 * failures, name them in fixed words and split them between Unreachable and BrokenReply.
 */
#include "net/login_exchange.h"

#include "net/capped_reply_reader.h"
#include "net/login_error.h"
#include "net/reply_stall_guard.h"
#include "net/service_request.h"

#include <QCoro/QCoroNetworkReply>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace {

// Whether the reply failed on its way rather than answering with an unwelcome status (the
// network stack reports a status of 400 and above as an error too, with the body intact).
bool failedInTransfer(const QNetworkReply& reply) {
    // No status at all means no HTTP answer was read, whatever the error code says.
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return true;
    const QNetworkReply::NetworkError code = reply.error();
    if (code == QNetworkReply::NoError)
        return false;
    // Connection-level codes all sit below the proxy range; content codes above it, such as
    // ContentNotFoundError for a 404, come with a status and stay answers.
    const bool networkLayer = code < QNetworkReply::ProxyConnectionRefusedError;
    // Proxy errors count as transfer failures except a proxy's demand for credentials, which
    // arrives as a status the caller can read.
    const bool proxyLayer = code >= QNetworkReply::ProxyConnectionRefusedError &&
                            code <= QNetworkReply::UnknownProxyError &&
                            code != QNetworkReply::ProxyAuthenticationRequiredError;
    return networkLayer || proxyLayer || code == QNetworkReply::ProtocolFailure;
}

// Fixed wording: the network stack's own messages may quote what the server sent.
QString transferFailure(QNetworkReply::NetworkError code) {
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("the server refused the connection");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("the server closed the connection before the reply was complete");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("the server's host name was not found");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("the connection timed out");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("the secure connection could not be set up");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("the network is not available");
    case QNetworkReply::ProtocolFailure:
        return QStringLiteral("the reply is not well-formed HTTP");
    case QNetworkReply::NoError:
        // Reached when the reply carried no status yet reported no error.
        return QStringLiteral("the reply ended without a status");
    default:
        // Any other code is named by its enum key, for example "network error ProxyNotFoundError".
        return QStringLiteral("network error %1")
            .arg(QString::fromLatin1(
                QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code)));
    }
}

// Whether the request never got through to the service, as opposed to a connection that was
// made and then came to nothing readable.
bool neverConnected(QNetworkReply::NetworkError code) {
    switch (code) {
    // A reply that ended without a status, a connection closed mid-reply, malformed HTTP or a
    // cancelled request all mean the service was reached; every other code, failed TLS handshakes
    // and timeouts included, counts as never connected.
    case QNetworkReply::NoError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::OperationCanceledError:
        return false;
    default:
        return true;
    }
}

} // namespace

QUrl loginUrl(const QString& baseUrl) {
    const QUrl url(baseUrl + QStringLiteral("/auth/login/"), QUrl::StrictMode);
    if (!isServiceAddress(url)) {
        throw LoginError::badAddress(QStringLiteral(
            "the authentication base URL of the settings does not make an http or https address"));
    }
    return url;
}

// URL and body are taken by value so the coroutine frame owns its own copies across the co_await.
QCoro::Task<LoginReply> sendLoginRequest(QUrl url, QByteArray body,
                                         std::chrono::milliseconds stallLimit) {
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json; charset=utf-8");
    ServiceRequest exchange(stallLimit, maxLoginReplyBytes);
    QNetworkReply* const reply = exchange.post(request, body);
    // Resumes once the reply has finished, successfully or not.
    co_await reply;

    // Checked first, so a body over the cap is reported as too large whatever error the reply
    // carries afterwards.
    if (exchange.replyTooLarge()) {
        throw LoginError::replyTooLarge(QStringLiteral("no usable reply from %1: %2")
                                            .arg(url.toDisplayString(QUrl::RemoveUserInfo),
                                                 CappedReplyReader::describe(maxLoginReplyBytes)),
                                        maxLoginReplyBytes);
    }

    if (exchange.stalled()) {
        throw LoginError::timedOut(QStringLiteral("no complete reply from %1: %2")
                                       .arg(url.toDisplayString(QUrl::RemoveUserInfo),
                                            ReplyStallGuard::describe(stallLimit)),
                                   stallLimit);
    }
    // A status of 400 and above leaves an error code on the reply too; only failures in transfer
    // throw here, so rejected credentials reach the caller as a status and a body.
    if (failedInTransfer(*reply)) {
        const QNetworkReply::NetworkError code = reply->error();
        // The address is shown without user info, so credentials written into the base URL never
        // reach the description.
        const QString description =
            QStringLiteral("no complete reply from %1: %2")
                .arg(url.toDisplayString(QUrl::RemoveUserInfo), transferFailure(code));
        if (neverConnected(code))
            throw LoginError::unreachable(description);
        throw LoginError::brokenReply(description);
    }
    LoginReply result;
    result.statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Read only when present, so an empty header stays distinct from a missing one.
    if (reply->hasRawHeader("Content-Type"))
        result.contentType = reply->rawHeader("Content-Type");
    result.body = exchange.takeBody();
    co_return result;
}
