/*
 * Turns an errno value into a short cause an operator can act on. Any number not listed falls back
 * to the C library's own text.
 */
#include "core/system_error_text.h"

#include <QFileDevice>

#include <cerrno>
#include <cstring>

QString systemErrorText(int errorNumber) {
    switch (errorNumber) {
    case ENOSPC:
        return QStringLiteral("disk full");
#ifdef EDQUOT
    case EDQUOT:
        return QStringLiteral("disk quota exceeded");
#endif
    case EROFS:
        return QStringLiteral("read-only");
    case EFBIG:
        return QStringLiteral("file too large for this system");
    case EACCES:
    case EPERM:
        return QStringLiteral("no permission");
    case EIO:
        return QStringLiteral("the disk failed to read or write");
    case ENOENT:
        return QStringLiteral("the folder is missing");
    default:
        // strerror's text is in the locale's encoding, hence fromLocal8Bit.
        return QString::fromLocal8Bit(std::strerror(errorNumber));
    }
}

QString fileErrorText(const QFileDevice& file, int errorNumber) {
    // A non-zero errno takes precedence. With zero, the file's error string is used, and an empty
    // one becomes "unknown cause".
    if (errorNumber != 0)
        return systemErrorText(errorNumber);
    const QString text = file.errorString();
    return text.isEmpty() ? QStringLiteral("unknown cause") : text;
}
