#include "net/analysis_upload.h"

#include "core/native_path.h"
#include "net/capped_reply_reader.h"
#include "net/multipart_body.h"
#include "net/multipart_body_device.h"
#include "net/reply_stall_guard.h"
#include "net/service_request.h"
#include "net/upload_error.h"

#include <QCoro/QCoroNetworkReply>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <coroutine>
#include <memory>

namespace {

bool statusKnown(const QNetworkReply* reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

// Resumes once the reply has its status line and headers, or has finished without them.
// Resumption is queued: the caller may abort or delete the reply, which it must not do from
// inside one of the reply's own signals.
class ReplyHeadersAwaiter {
public:
    explicit ReplyHeadersAwaiter(QNetworkReply* reply)
        : m_reply(reply) {}

    bool await_ready() const { return statusKnown(m_reply) || m_reply->isFinished(); }

    void await_suspend(std::coroutine_handle<> handle) {
        auto woken = std::make_shared<bool>(false);
        auto connections =
            std::make_shared<std::pair<QMetaObject::Connection, QMetaObject::Connection>>();
        auto wake = [reply = m_reply, handle, woken, connections] {
            if (*woken)
                return;
            *woken = true;
            QObject::disconnect(connections->first);
            QObject::disconnect(connections->second);
            QMetaObject::invokeMethod(
                reply, [handle] { handle.resume(); }, Qt::QueuedConnection);
        };
        connections->first = QObject::connect(m_reply, &QNetworkReply::metaDataChanged, wake);
        connections->second = QObject::connect(m_reply, &QNetworkReply::finished, wake);
    }

    void await_resume() const {}

private:
    QNetworkReply* m_reply;
};

// A token is placed in a header line as it is; a line break in it would add headers of its own.
void requireHeaderSafe(const QString& token) {
    for (const QChar c : token) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            throw UploadError(UploadError::Kind::NotSent,
                              QStringLiteral("the stored access token contains control characters "
                                             "and cannot be sent"));
        }
    }
}

QList<std::pair<QByteArray, QByteArray>> replyHeaders(const QNetworkReply* reply) {
    QList<std::pair<QByteArray, QByteArray>> headers;
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
        // The network stack joins repeated headers with ", ", except Set-Cookie, which it
        // joins with line breaks; one rule for all keeps the debug output on one line each.
        QByteArray joined = value;
        if (name.compare("set-cookie", Qt::CaseInsensitive) == 0)
            joined.replace('\n', ", ");
        headers.append({name, joined});
    }
    return headers;
}

UploadError transferError(const QUrl& url, const QNetworkReply* reply,
                          const MultipartBodyDevice& body, const ServiceRequest& request) {
    using Kind = UploadError::Kind;
    Kind kind = Kind::ConnectionBroken;
    QString reason;
    if (request.stalled()) {
        kind = Kind::Stalled;
        reason = ReplyStallGuard::describe(request.stallLimit());
    } else if (!body.failure().isEmpty()) {
        // When the body gave up, the network stack only knows "unknown error"; the body knows
        // what actually happened.
        kind = body.fileChanged() ? Kind::FileChanged : Kind::FileUnreadable;
        reason = body.failure();
    } else {
        switch (reply->error()) {
        case QNetworkReply::UnknownNetworkError:
            // What the network stack reports when writing the request to the socket fails.
            reason = QStringLiteral("the connection broke while the request was being sent "
                                    "(closed or reset by the server)");
            break;
        case QNetworkReply::RemoteHostClosedError:
            reason = QStringLiteral(
                "the server closed or reset the connection before the reply was complete");
            break;
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyNotFoundError:
            kind = Kind::Unreachable;
            reason = reply->errorString();
            break;
        default:
            reason = reply->errorString();
            break;
        }
    }
    return UploadError(kind, QStringLiteral("the upload to %1 failed: %2")
                                 .arg(url.toDisplayString(QUrl::RemoveUserInfo), reason));
}

} // namespace

QCoro::Task<AnalysisReply> sendAnalysisUpload(QUrl url, QString accessToken,
                                              AnalysisSelection selection, QString filePath,
                                              std::chrono::milliseconds stallLimit,
                                              qint64 maxReplyBytes) {
    if (!isServiceAddress(url)) {
        throw UploadError(
            UploadError::Kind::NotSent,
            QStringLiteral("the analysis address \"%1\" is not an http or https address")
                .arg(url.toDisplayString(QUrl::RemoveUserInfo)));
    }
    requireHeaderSafe(accessToken);

    const QByteArray boundary = multipart::makeBoundary();
    const QList<std::pair<QString, QString>> fields = {
        {QStringLiteral("deviceModel"), QStringLiteral("S22")},
        {QStringLiteral("brand"), QStringLiteral("Samsung")},
        {QStringLiteral("test"), QStringLiteral("False")},
        {QStringLiteral("mlModel"), selection.mlModel},
        {QStringLiteral("part"), selection.part},
        {QStringLiteral("hour"), QStringLiteral("100")},
        {QStringLiteral("flash"), QStringLiteral("0")},
        {QStringLiteral("FishName"), selection.fishName},
    };
    QByteArray head;
    for (const auto& [name, value] : fields)
        head += multipart::textPart(boundary, name, value);
    // A name that is not UTF-8 goes as its readable form: the form's file name is text.
    head += multipart::fileHead(boundary, QStringLiteral("capture"),
                                NativePath::readable(QFileInfo(filePath).fileName()));

    // Opens and measures the file; a missing or unreadable one fails here, before any network
    // activity.
    std::unique_ptr<MultipartBodyDevice> bodyOwner =
        MultipartBodyDevice::open(head, filePath, multipart::lastPartEnd(boundary));
    MultipartBodyDevice* const body = bodyOwner.get();

    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    request.setRawHeader("content-type", "multipart/form-data; boundary=" + boundary);
    request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
    ServiceRequest exchange(stallLimit, maxReplyBytes);
    const QPointer<QNetworkReply> reply = exchange.post(request, body);
    // The reply reads the body until its very end, so the body goes with it.
    bodyOwner.release()->setParent(reply);

    while (!statusKnown(reply) && !reply->isFinished())
        co_await ReplyHeadersAwaiter(reply);

    if (!statusKnown(reply))
        throw transferError(url, reply, *body, exchange);

    AnalysisReply result;
    result.statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    result.headers = replyHeaders(reply);

    if (result.statusCode != 200) {
        // The body of any other status is of no use; stop receiving it.
        reply->abort();
        co_return result;
    }

    co_await reply.get();
    if (exchange.replyTooLarge()) {
        throw UploadError(UploadError::Kind::ReplyTooLarge,
                          QStringLiteral("the analysis reply from %1 was refused: %2")
                              .arg(url.toDisplayString(QUrl::RemoveUserInfo),
                                   CappedReplyReader::describe(maxReplyBytes)));
    }
    if (reply->error() != QNetworkReply::NoError)
        throw transferError(url, reply, *body, exchange);
    result.body = exchange.takeBody();
    co_return result;
}
