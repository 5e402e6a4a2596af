#include "net/login_exchange.h"

#include "net/capped_reply_reader.h"
#include "net/login_error.h"
#include "net/reply_stall_guard.h"

#include <QCoro/QCoroNetworkReply>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace {

// Whether the reply failed on its way rather than answering with an unwelcome status (the
// network stack reports a status of 400 and above as an error too, with the body intact).
bool failedInTransfer(const QNetworkReply& reply) {
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return true;
    const QNetworkReply::NetworkError code = reply.error();
    if (code == QNetworkReply::NoError)
        return false;
    const bool networkLayer = code < QNetworkReply::ProxyConnectionRefusedError;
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
        return QStringLiteral("the reply ended without a status");
    default:
        return QStringLiteral("network error %1")
            .arg(QString::fromLatin1(
                QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code)));
    }
}

// Whether the request never got through to the service, as opposed to a connection that was
// made and then came to nothing readable.
bool neverConnected(QNetworkReply::NetworkError code) {
    switch (code) {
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
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        throw LoginError::badAddress(QStringLiteral(
            "the authentication base URL of the settings does not make an http or https address"));
    }
    return url;
}

QCoro::Task<LoginReply> sendLoginRequest(QUrl url, QByteArray body,
                                         std::chrono::milliseconds stallLimit) {
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json; charset=utf-8");
    // A redirect is an answer like any other status; following it would send the password to
    // another address unasked.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    // A manager of its own gives the request a connection of its own; destroying the manager
    // closes that connection. It is deleted later, never from inside one of its reply's signals.
    const auto deleteLater = [](QObject* object) { object->deleteLater(); };
    const std::unique_ptr<QNetworkAccessManager, decltype(deleteLater)> manager(
        new QNetworkAccessManager, deleteLater);
    QNetworkReply* const reply = manager->post(request, body);
    const auto* const stall = new ReplyStallGuard(reply, stallLimit);
    auto* const reader = new CappedReplyReader(reply, maxLoginReplyBytes);
    co_await reply;

    if (reader->exceeded()) {
        throw LoginError::replyTooLarge(QStringLiteral("no usable reply from %1: %2")
                                            .arg(url.toDisplayString(QUrl::RemoveUserInfo),
                                                 CappedReplyReader::describe(maxLoginReplyBytes)),
                                        maxLoginReplyBytes);
    }

    if (stall->fired()) {
        throw LoginError::timedOut(QStringLiteral("no complete reply from %1: %2")
                                       .arg(url.toDisplayString(QUrl::RemoveUserInfo),
                                            ReplyStallGuard::describe(stallLimit)),
                                   stallLimit);
    }
    if (failedInTransfer(*reply)) {
        const QNetworkReply::NetworkError code = reply->error();
        const QString description =
            QStringLiteral("no complete reply from %1: %2")
                .arg(url.toDisplayString(QUrl::RemoveUserInfo), transferFailure(code));
        if (neverConnected(code))
            throw LoginError::unreachable(description);
        throw LoginError::brokenReply(description);
    }
    LoginReply result;
    result.statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->hasRawHeader("Content-Type"))
        result.contentType = reply->rawHeader("Content-Type");
    result.body = reader->takeBody();
    co_return result;
}
