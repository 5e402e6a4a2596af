#pragma once

#include "record/record_entries.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

// How one attempt to analyse one photo ended, in the terms the operator needs: what to show for
// that photo, and whether it is worth sending again.
struct AnalysisOutcome {
    enum class Kind {
        // 200: the service named what it saw; the result fields below hold it.
        Analysed,
        // 403: the service found nothing in the photo.
        NothingDetected,
        // No connection could be made to the service.
        Unreachable,
        // No byte moved either way for the stall limit.
        TimedOut,
        // The connection was closed or reset before the reply was complete.
        ConnectionBroken,
        // The service is overloaded or failed for the moment (408, 429, 500, 502, 503, 504).
        ServiceBusy,
        // 401, or no token stored: the operator has to sign in again.
        SignedOut,
        // Any other 4xx (413, 415, ...): the service will not take this photo.
        Refused,
        // Any other status (another 5xx, a 2xx other than 200, a redirect).
        ServiceFailed,
        // A 200 whose body is not the expected JSON.
        BadReply,
        // The file vanished or cannot be read.
        FileUnreadable,
        // The file changed while it was being sent; it goes again once it is quiet and complete.
        ChangedWhileSending,
        // The photo never completed (its format's end never arrived).
        Incomplete,
        // The operator left the folder before the photo was analysed.
        Unsent,
        // The same content (size and SHA-256) was analysed earlier in this batch: not sent,
        // not spoken, not counted. `duplicateOf` names the earlier photo.
        Duplicate,
        // The file was deleted and made again under its name while it was being sent; the new
        // file is a photo of its own. Not counted.
        Replaced,
    };

    Kind kind = Kind::ServiceFailed;
    // The HTTP status when the service answered; 0 otherwise.
    int statusCode = 0;
    // How long the service asked us to wait (Retry-After), when it did.
    std::optional<std::chrono::milliseconds> retryAfter;
    // What was written to the debug output about a failure (never shown as it is).
    QString detail;

    // The result of an analysed photo, as its reply gave it: concurrent analyses share the
    // controller's fields, so each outcome keeps its own copy for the screen.
    QString species;
    std::optional<std::int64_t> detected;
    std::optional<std::int64_t> good;
    std::optional<std::int64_t> bad;
    QString image;
    // For a duplicate: the earlier photo's path relative to the watched folder.
    QString duplicateOf;
    // The file as it was sent: its size and time, and the SHA-256 of its content; unknown when
    // it was never read.
    FileStamp file;
    QByteArray sha256;

    // Worth sending the photo again after a pause: the service may answer later.
    bool isTransient() const {
        return kind == Kind::Unreachable || kind == Kind::TimedOut ||
               kind == Kind::ConnectionBroken || kind == Kind::ServiceBusy;
    }
    // Left out of the batch's totals: the photo needed no analysis of its own.
    bool isSkipped() const { return kind == Kind::Duplicate || kind == Kind::Replaced; }
    bool isFailure() const {
        return kind != Kind::Analysed && kind != Kind::NothingDetected && !isSkipped();
    }

    // The kind that an HTTP status other than 200 and 403 stands for.
    static Kind kindOfStatus(int status);
    // The reason in plain words, for the screen ("The analysis service cannot be reached.").
    static QString reasonText(Kind kind, int statusCode);
    // Retry-After as seconds or an HTTP date, relative to `now`; nothing when absent or unusable.
    static std::optional<std::chrono::milliseconds> parseRetryAfter(const QByteArray& value,
                                                                    const QDateTime& now);
};
