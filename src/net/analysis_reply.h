#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

// What came back for one upload.
struct AnalysisReply {
    int statusCode = 0;
    QString reasonPhrase;
    // In the order received, except that a repeated header stands where it last occurred, with
    // its values joined by ", " (the network stack merges them that way).
    QList<std::pair<QByteArray, QByteArray>> headers;
    // The whole body, only for status 200; other replies are not read.
    QByteArray body;
};

// The values of a successful analysis reply, as the analysis controller holds them.
struct AnalysisResultFields {
    QString& result;
    std::optional<std::int64_t>& numberOfFishes;
    std::optional<std::int64_t>& goodFishes;
    std::optional<std::int64_t>& badFishes;
    QString& image;
};

// The member that holds the picture, as base64 text.
inline constexpr char analysisImageMember[] = "Image";

// Checks that a 200 reply body is text in UTF-8, whatever charset the reply declares (the
// bytes are used as they are). Throws AppError on an invalid byte sequence.
void checkReplyText(QByteArrayView body);

// Stores the values of a reply body (UTF-8 JSON) into `fields` in order ("Species",
// "Fishes detected", "Good fishes", "Bad fishes", "Image", then the two picture addresses,
// which are only checked). Each value is checked before it is stored; the first that fails
// ends with an AppError and leaves the values stored before it in place.
void applyAnalysisReply(QByteArrayView body, AnalysisResultFields fields);

// The reply body as the debug output shows it: the picture's text (a top-level "Image" string)
// replaced by its length, "<base64, 243112 characters>", and every other byte as received. A
// body that is not a JSON object, or whose picture is not a string, is shown as received.
QByteArray analysisReplyForLog(const QByteArray& body);
