#include "record/record_entries.h"

bool RecordedOutcome::countsAsAnalysed() const {
    return kind == QLatin1String(RecordedKind::analysed) ||
           kind == QLatin1String(RecordedKind::nothingDetected);
}

QByteArray RecordedOutcome::pictureFromBase64(const QString& base64) {
    const auto decoded =
        QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? decoded.decoded : QByteArray();
}

double BatchTotals::badShare() const {
    const qint64 judged = good + bad;
    return judged > 0 ? static_cast<double>(bad) / static_cast<double>(judged) : 0.0;
}
