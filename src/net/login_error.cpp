/*
 * Factory functions that pair each LoginError kind with a fixed sentence for the operator, leaving
 * the caller's description for the debug output; replyTooLarge shares the BrokenReply kind and
 * both store failures share StoreFailed, so only their wording tells them apart.
 */
#include "net/login_error.h"

namespace {
QString notSaved(const QString& why) {
    return QStringLiteral("The sign-in could not be saved: %1.").arg(why);
}
} // namespace

LoginError LoginError::badAddress(const QString& description) {
    return {Kind::BadAddress, description,
            QStringLiteral("The login service address in the settings is not usable.")};
}

LoginError LoginError::unreachable(const QString& description) {
    return {Kind::Unreachable, description, QStringLiteral("The login service cannot be reached.")};
}

LoginError LoginError::timedOut(const QString& description, std::chrono::milliseconds limit) {
    // Milliseconds become seconds in the default arg formatting: 30000 ms reads "30 s" and 1500 ms
    // reads "1.5 s".
    const double seconds = static_cast<double>(limit.count()) / 1000.0;
    return {Kind::TimedOut, description,
            QStringLiteral("The login service did not answer within %1 s.").arg(seconds)};
}

LoginError LoginError::brokenReply(const QString& description) {
    return {Kind::BrokenReply, description,
            QStringLiteral("The login service sent a reply that could not be read.")};
}

LoginError LoginError::replyTooLarge(const QString& description, qint64 limit) {
    constexpr qint64 megabyte = 1024 * 1024;
    // Whole mebibytes are shown as MB and anything else in bytes: 1048576 gives "1 MB", 1000000
    // gives "1000000 bytes".
    const QString size = limit % megabyte == 0 ? QStringLiteral("%1 MB").arg(limit / megabyte)
                                               : QStringLiteral("%1 bytes").arg(limit);
    return {Kind::BrokenReply, description,
            QStringLiteral("The login service sent a reply larger than %1.").arg(size)};
}

LoginError LoginError::secretStoreFailed(const QString& description) {
    return {Kind::StoreFailed, description,
            notSaved(QStringLiteral("the system's secret store did not take the tokens"))};
}

LoginError LoginError::preferencesFailed(const QString& description) {
    return {Kind::StoreFailed, description,
            notSaved(QStringLiteral("the preferences file could not be read"))};
}
