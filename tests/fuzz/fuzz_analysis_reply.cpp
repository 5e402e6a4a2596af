// Feeds arbitrary bytes through the handling of a successful analysis reply: decoding, parsing
// and the ordered checks. A refused reply is an AppError; anything else (a crash, a sanitizer
// report, another exception type) is a fault.
#include "core/errors.h"
#include "net/analysis_reply.h"
#include "net/json_members.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString result;
    std::optional<std::int64_t> detected, good, bad;
    QString image;
    try {
        checkReplyText(body);
        applyAnalysisReply(body, {result, detected, good, bad, image});
    } catch (const AppError&) {
    }

    // What the grammar check accepts, Qt's own parser must accept too. (The converse does not
    // hold: Qt also takes raw control characters in strings and unknown escapes, which the
    // grammar forbids; and Qt refuses numbers beyond a double's range, which the grammar allows.)
    if (body.isValidUtf8()) {
        bool scanned = true;
        try {
            JsonMembers::scan(body);
        } catch (const AppError&) {
            scanned = false;
        }
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        const bool parsed = error.error == QJsonParseError::NoError && document.isObject();
        if (scanned && !parsed && error.error != QJsonParseError::IllegalNumber)
            __builtin_trap();

        // The form written to the log keeps the reply's members, in order and as they were,
        // but for a picture string, which gives way to its length.
        if (scanned) {
            using Members = QList<std::pair<QString, QByteArray>>;
            const auto membersOf = [](const QByteArray& json) {
                Members members;
                JsonMembers::visit(json, [&members](const QString& name, QByteArrayView raw) {
                    members.append({name, raw.toByteArray()});
                });
                return members;
            };
            const Members received = membersOf(body);
            const Members shown = membersOf(analysisReplyForLog(body));
            if (shown.size() != received.size())
                __builtin_trap();
            for (qsizetype i = 0; i < received.size(); ++i) {
                const bool picture = received[i].first == QLatin1String(analysisImageMember) &&
                                     received[i].second.startsWith('"');
                if (shown[i].first != received[i].first ||
                    (picture ? !shown[i].second.startsWith("\"<base64, ")
                             : shown[i].second != received[i].second))
                    __builtin_trap();
            }
        }
    }
    return 0;
}
