/*
 * Holds the small rules behind the record's entries: which stored kinds count as analysed or
 * pending, the order outcomes are shown in, how a reply's base64 picture becomes bytes, and the
 * share of bad items in a batch's totals.
 */
#include "record/record_entries.h"

#include <algorithm>

bool RecordedOutcome::countsAsAnalysed() const {
    return kind == QLatin1String(RecordedKind::analysed) ||
           kind == QLatin1String(RecordedKind::nothingDetected);
}

bool RecordedOutcome::isPending() const {
    return kind == QLatin1String(RecordedKind::pending);
}

QList<RecordedOutcome> RecordedOutcome::oldestFirst(QList<RecordedOutcome> outcomes) {
    // The sort is stable and ties on time fall back to id, so outcomes recorded in the same
    // millisecond keep a fixed order.
    std::stable_sort(outcomes.begin(), outcomes.end(),
                     [](const RecordedOutcome& a, const RecordedOutcome& b) {
                         if (a.recordedAt != b.recordedAt)
                             return a.recordedAt < b.recordedAt;
                         return a.id < b.id;
                     });
    return outcomes;
}

QByteArray RecordedOutcome::pictureFromBase64(const QString& base64) {
    const auto decoded =
        QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Text that fails to decode yields an empty array, the same as no picture.
    return decoded ? decoded.decoded : QByteArray();
}

double BatchTotals::badShare() const {
    const qint64 judged = good + bad;
    // With good 3 and bad 1 this gives 0.25; the zero check avoids dividing by zero when nothing
    // was judged.
    return judged > 0 ? static_cast<double>(bad) / static_cast<double>(judged) : 0.0;
}
