// Feeds arbitrary bytes through the handling of a successful analysis reply: decoding, parsing
// and the ordered checks. A refused reply is an AppError; anything else (a crash, a sanitizer
// report, another exception type) is a fault.
#include "controllers/analysis_reply.h"
#include "core/errors.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString result;
    std::optional<std::int64_t> detected, good, bad;
    QString image;
    try {
        applyAnalysisReply(decodeReplyText(body), {result, detected, good, bad, image});
    } catch (const AppError&) {
    }
    return 0;
}
