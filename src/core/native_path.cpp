#include "core/native_path.h"

#include <QFileInfo>
#include <QStringDecoder>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#define ZELBRIN_NAMES_ARE_BYTES 1
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace NativePath {

#ifdef ZELBRIN_NAMES_ARE_BYTES

namespace {

// A byte that is not UTF-8 is kept as this plus the byte. Such a byte is never ASCII, and a
// lone low surrogate never comes out of valid UTF-8, so the text says unambiguously which
// characters are escaped bytes.
constexpr char16_t kEscapeBase = 0xDC00;
constexpr char16_t kFirstEscape = kEscapeBase + 0x80;
constexpr char16_t kLastEscape = kEscapeBase + 0xFF;

std::uint8_t byteAt(QByteArrayView bytes, qsizetype index) {
    return static_cast<std::uint8_t>(bytes[index]);
}

// The length of the well-formed UTF-8 sequence at `at` (the Unicode standard's table 3-7: no
// overlong forms, no surrogates, nothing past U+10FFFF), or 0 when there is none.
qsizetype sequenceLength(QByteArrayView bytes, qsizetype at) {
    const std::uint8_t lead = byteAt(bytes, at);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    std::uint8_t secondLow = 0x80;
    std::uint8_t secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            secondLow = 0xA0;
        else if (lead == 0xED)
            secondHigh = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            secondLow = 0x90;
        else if (lead == 0xF4)
            secondHigh = 0x8F;
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    const std::uint8_t second = byteAt(bytes, at + 1);
    if (second < secondLow || second > secondHigh)
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if ((byteAt(bytes, at + i) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

char32_t decodeSequence(QByteArrayView bytes, qsizetype at, qsizetype length) {
    static constexpr std::uint8_t leadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t point = byteAt(bytes, at) & leadMask[length];
    for (qsizetype i = 1; i < length; ++i)
        point = (point << 6) | (byteAt(bytes, at + i) & 0x3F);
    return point;
}

void appendUtf8(QByteArray& out, char32_t point) {
    if (point < 0x80) {
        out.append(char(point));
    } else if (point < 0x800) {
        out.append(char(0xC0 | (point >> 6)));
        out.append(char(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
        out.append(char(0xE0 | (point >> 12)));
        out.append(char(0x80 | ((point >> 6) & 0x3F)));
        out.append(char(0x80 | (point & 0x3F)));
    } else {
        out.append(char(0xF0 | (point >> 18)));
        out.append(char(0x80 | ((point >> 12) & 0x3F)));
        out.append(char(0x80 | ((point >> 6) & 0x3F)));
        out.append(char(0x80 | (point & 0x3F)));
    }
}

bool isEscape(char16_t c) {
    return c >= kFirstEscape && c <= kLastEscape;
}

OpenedFile failed(OpenedFile::Failure failure, int error = 0) {
    OpenedFile opened;
    opened.failure = failure;
    if (error != 0)
        opened.detail = QString::fromLocal8Bit(std::strerror(error));
    return opened;
}

// What Qt's file classes cannot do for such a path: the same checks on its own bytes.
OpenedFile openByBytes(const QString& path, QIODevice::OpenMode mode) {
    using Failure = OpenedFile::Failure;
    const QByteArray bytes = toBytes(path);
    struct stat status {};
    if (::stat(bytes.constData(), &status) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR || error == ELOOP)
            return failed(Failure::Missing);
        return failed(Failure::CannotOpen, error);
    }
    if (!S_ISREG(status.st_mode))
        return failed(Failure::NotAFile);
    // Non-blocking, in case a pipe took the file's place since: it is refused below, not waited
    // on. A regular file reads the same either way.
    const int fd = ::open(bytes.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return failed(Failure::CannotOpen, errno);
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return failed(Failure::NotAFile);
    }
    OpenedFile opened;
    opened.file = std::make_unique<QFile>();
    if (!opened.file->open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        opened.failure = Failure::CannotOpen;
        opened.detail = opened.file->errorString();
        opened.file.reset();
    }
    return opened;
}

} // namespace

QString fromBytes(QByteArrayView bytes) {
    QString path;
    path.reserve(bytes.size());
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype length = sequenceLength(bytes, at);
        if (length == 0) {
            path.append(QChar(char16_t(kEscapeBase + byteAt(bytes, at))));
            ++at;
            continue;
        }
        const char32_t point = decodeSequence(bytes, at, length);
        if (QChar::requiresSurrogates(point)) {
            path.append(QChar(QChar::highSurrogate(point)));
            path.append(QChar(QChar::lowSurrogate(point)));
        } else {
            path.append(QChar(char16_t(point)));
        }
        at += length;
    }
    return path;
}

QByteArray toBytes(const QString& path) {
    QByteArray bytes;
    bytes.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < path.size() && path.at(i + 1).isLowSurrogate()) {
            appendUtf8(bytes, QChar::surrogateToUcs4(c, path.at(i + 1).unicode()));
            ++i;
        } else if (isEscape(c)) {
            bytes.append(char(c - kEscapeBase));
        } else if (QChar::isSurrogate(c)) {
            // Not from fromBytes(); written as QFile::encodeName writes it.
            appendUtf8(bytes, QChar::ReplacementCharacter);
        } else {
            appendUtf8(bytes, c);
        }
    }
    return bytes;
}

bool holdsRawBytes(const QString& path) {
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < path.size() && path.at(i + 1).isLowSurrogate())
            ++i;
        else if (isEscape(c))
            return true;
    }
    return false;
}

QString readable(const QString& path) {
    if (!holdsRawBytes(path))
        return path;
    // Stateless: a sequence cut short at the end is replaced too, not kept back for more
    // input. A leading byte order mark is part of the name.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(toBytes(path));
}

#else

// Names are Unicode here, and Qt's conversions lose nothing.
QString fromBytes(QByteArrayView bytes) {
    return QFile::decodeName(bytes.toByteArray());
}

QByteArray toBytes(const QString& path) {
    return QFile::encodeName(path);
}

bool holdsRawBytes(const QString&) {
    return false;
}

QString readable(const QString& path) {
    return path;
}

#endif

OpenedFile openForReading(const QString& path, QIODevice::OpenMode mode) {
#ifdef ZELBRIN_NAMES_ARE_BYTES
    if (holdsRawBytes(path))
        return openByBytes(path, mode);
#endif
    OpenedFile opened;
    // Checked before opening: opening a pipe would block.
    const QFileInfo info(path);
    if (!info.exists()) {
        opened.failure = OpenedFile::Failure::Missing;
        return opened;
    }
    if (!info.isFile()) {
        opened.failure = OpenedFile::Failure::NotAFile;
        return opened;
    }
    opened.file = std::make_unique<QFile>(path);
    if (!opened.file->open(mode)) {
        opened.failure = OpenedFile::Failure::CannotOpen;
        opened.detail = opened.file->errorString();
        opened.file.reset();
    }
    return opened;
}

} // namespace NativePath
