/*
 * Puts analysis outcomes into the operator's terms. kindOfStatus sorts an HTTP status into a Kind.
 * reasonText turns a Kind into a sentence, adding the status code only for the kinds that come
 * from a status. parseRetryAfter reads either form of the Retry-After header, delay-seconds or an
 * HTTP date, and turns it into a wait between zero and one day. Any value it cannot use gives
 * nothing.
 */
#include "controllers/analysis_outcome.h"

#include <QByteArray>
#include <QLocale>

#include <algorithm>

AnalysisOutcome::Kind AnalysisOutcome::kindOfStatus(int status) {
    // Named statuses are checked before the ranges: 429 gives ServiceBusy, 401 gives SignedOut,
    // and 200 and 403 keep their own kinds.
    switch (status) {
    case 200:
        return Kind::Analysed;
    case 403:
        return Kind::NothingDetected;
    case 401:
        return Kind::SignedOut;
    case 408:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
        return Kind::ServiceBusy;
    default:
        break;
    }
    // Any 4xx not listed above is a refusal (413 gives Refused); everything else, such as 302, 501
    // or 0, is ServiceFailed.
    if (status >= 400 && status < 500)
        return Kind::Refused;
    return Kind::ServiceFailed;
}

QString AnalysisOutcome::reasonText(Kind kind, int statusCode) {
    // A status of 0 or below adds nothing; 503 adds " (503)", making "The analysis service is busy
    // or failed (503).".
    const QString status = statusCode > 0 ? QStringLiteral(" (%1)").arg(statusCode) : QString();
    switch (kind) {
    case Kind::Analysed:
        return QStringLiteral("Analysed.");
    case Kind::NothingDetected:
        return QStringLiteral("Nothing was detected in the photo.");
    case Kind::Unreachable:
        return QStringLiteral("The analysis service cannot be reached.");
    case Kind::TimedOut:
        return QStringLiteral("The analysis service did not answer in time.");
    case Kind::ConnectionBroken:
        return QStringLiteral("The connection to the analysis service broke.");
    case Kind::ServiceBusy:
        return QStringLiteral("The analysis service is busy or failed") + status + QLatin1Char('.');
    case Kind::SignedOut:
        return QStringLiteral("Signed out: the analysis service no longer accepts the sign-in.");
    case Kind::Refused:
        return QStringLiteral("The analysis service refused the photo") + status + QLatin1Char('.');
    case Kind::ServiceFailed:
        return QStringLiteral("The analysis service failed") + status + QLatin1Char('.');
    case Kind::BadReply:
        return QStringLiteral("The analysis service's answer could not be read.");
    case Kind::FileUnreadable:
        return QStringLiteral("The photo's file vanished or cannot be read.");
    case Kind::ChangedWhileSending:
        return QStringLiteral("The photo changed while it was being sent.");
    case Kind::Incomplete:
        return QStringLiteral("The photo never completed: its file is cut short.");
    case Kind::Unsent:
        return QStringLiteral("Not sent: the folder was left before the photo was analysed.");
    case Kind::Duplicate:
        return QStringLiteral("Already analysed.");
    case Kind::Replaced:
        return QStringLiteral("Replaced by a new file of the same name, which is analysed on its "
                              "own.");
    }
    // Reached only for a Kind value outside its named enumerators, since every named one returns
    // above.
    return {};
}

std::optional<std::chrono::milliseconds> AnalysisOutcome::parseRetryAfter(const QByteArray& value,
                                                                          const QDateTime& now) {
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool isNumber = false;
    // "120" gives 120 s, "-5" gives nothing, and "100000" is capped to 86400 s; a non-numeric
    // value goes on to the date form.
    const qlonglong seconds = text.toLongLong(&isNumber);
    if (isNumber) {
        if (seconds < 0)
            return std::nullopt;
        // A day at most: a longer wait is not one an operator beside a camera would sit out.
        return std::chrono::seconds(std::min<qlonglong>(seconds, 86400));
    }
    // The HTTP date form, e.g. "Wed, 21 Oct 2015 07:28:00 GMT".
    const QDateTime when = QLocale::c().toDateTime(
        QString::fromLatin1(text), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
    if (!when.isValid())
        return std::nullopt;
    // The parsed date carries no zone, so its date and time are rebuilt as UTC, as the text's GMT
    // says.
    const QDateTime utc(when.date(), when.time(), Qt::UTC);
    // A past date gives 0, and a date beyond a day is capped; with now at 07:27:30 UTC and the
    // header at 07:28:00 GMT, the wait is 30000 ms.
    const qint64 ms = std::clamp<qint64>(now.msecsTo(utc), 0, 86400LL * 1000);
    return std::chrono::milliseconds(ms);
}
