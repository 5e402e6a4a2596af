/*
 * Sends a POST through a network access manager owned by each ServiceRequest, then attaches a
 * stall guard and a capped reader to the reply it returns. The guard is a child of the reply, and
 * the QPointer fields go null once their objects are destroyed. stalled, replyTooLarge and
 * takeBody then answer false or empty.
 */
#include "net/service_request.h"

#include "net/capped_reply_reader.h"
#include "net/reply_stall_guard.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

bool isServiceAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

void ServiceRequest::DeleteLater::operator()(QNetworkAccessManager* manager) const {
    // deleteLater defers destruction to the event loop, so destroying a ServiceRequest from a slot
    // of its own reply does not delete the manager while it is still emitting.
    manager->deleteLater();
}

ServiceRequest::ServiceRequest(std::chrono::milliseconds stallLimit, qint64 maxReplyBytes)
    : m_stallLimit(stallLimit)
    , m_maxReplyBytes(maxReplyBytes)
    , m_manager(new QNetworkAccessManager) {}

ServiceRequest::~ServiceRequest() = default;

namespace {
QNetworkRequest prepared(QNetworkRequest request) {
    // Every request gets both attributes: the manual policy returns a 3xx as the reply itself, and
    // disabling HTTP/2 keeps the exchange on HTTP/1.1.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    return request;
}
} // namespace

QNetworkReply* ServiceRequest::post(QNetworkRequest request, QIODevice* body) {
    return watch(m_manager->post(prepared(std::move(request)), body));
}

QNetworkReply* ServiceRequest::post(QNetworkRequest request, const QByteArray& body) {
    return watch(m_manager->post(prepared(std::move(request)), body));
}

QNetworkReply* ServiceRequest::watch(QNetworkReply* reply) {
    // A second post overwrites these pointers; the earlier reply keeps its own guard and reader.
    m_reply = reply;
    m_stall = new ReplyStallGuard(reply, m_stallLimit);
    m_reader = new CappedReplyReader(reply, m_maxReplyBytes);
    return reply;
}

bool ServiceRequest::stalled() const {
    return m_stall && m_stall->fired();
}

bool ServiceRequest::replyTooLarge() const {
    return m_reader && m_reader->exceeded();
}

QByteArray ServiceRequest::takeBody() {
    return m_reader ? m_reader->takeBody() : QByteArray();
}
