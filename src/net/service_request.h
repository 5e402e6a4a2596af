#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <memory>

class CappedReplyReader;
class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class ReplyStallGuard;

// Whether a request may go to the address: http or https, with a host.
bool isServiceAddress(const QUrl& url);

// One request to a service, sent as every exchange sends it: a redirect is not followed (it is
// an answer like any other; following it would send the password or the photo to another
// address unasked), HTTP/1.1 on every scheme (one request on its own connection, with a
// declared length), a connection of its own that closes when this object goes, the stall limit,
// and the reply body read as it arrives, up to a cap.
class ServiceRequest {
public:
    ServiceRequest(std::chrono::milliseconds stallLimit, qint64 maxReplyBytes);
    ~ServiceRequest();
    ServiceRequest(const ServiceRequest&) = delete;
    ServiceRequest& operator=(const ServiceRequest&) = delete;

    // Sends the POST; the body device must outlive the reply (give it the reply as parent).
    QNetworkReply* post(QNetworkRequest request, QIODevice* body);
    QNetworkReply* post(QNetworkRequest request, const QByteArray& body);

    // The reply of the request sent; nullptr before.
    QNetworkReply* reply() const { return m_reply; }
    // True once the stall limit ended the request.
    bool stalled() const;
    std::chrono::milliseconds stallLimit() const { return m_stallLimit; }
    // True once the reply went over the cap (and was aborted for it).
    bool replyTooLarge() const;
    qint64 maxReplyBytes() const { return m_maxReplyBytes; }
    // The body read so far (all of it once the reply has finished).
    QByteArray takeBody();

private:
    struct DeleteLater {
        void operator()(QNetworkAccessManager* manager) const;
    };
    QNetworkReply* watch(QNetworkReply* reply);

    std::chrono::milliseconds m_stallLimit;
    qint64 m_maxReplyBytes;
    // Deleted later, never from inside one of its reply's signals.
    std::unique_ptr<QNetworkAccessManager, DeleteLater> m_manager;
    QPointer<QNetworkReply> m_reply;
    // Both belong to the reply and go with it.
    QPointer<ReplyStallGuard> m_stall;
    QPointer<CappedReplyReader> m_reader;
};
