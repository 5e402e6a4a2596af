/*
 * Turns a reply's Content-Type header into one of three charsets and decodes the body strictly in
 * it. replyCharset pulls out the charset parameter with charsetParameter and maps it through the
 * alias tables with charsetNamed. It falls back to ISO-8859-1 when the header, the parameter or a
 * known name is missing. decodeStrict checks UTF-8 with firstInvalidUtf8 and US-ASCII by the high
 * bit, throwing AppError with the 1-based position of the first bad byte; ISO-8859-1 accepts every
 * byte.
 */
#include "net/reply_charset.h"

#include "core/errors.h"

#include <array>

namespace {

bool isOws(char c) {
    return c == ' ' || c == '\t';
}

// Strips spaces and tabs from both ends only; an empty or all-blank input gives an empty array
// once begin meets end.
QByteArray trimmedOws(const QByteArray& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isOws(text[begin]))
        ++begin;
    while (end > begin && isOws(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

// The registered names and aliases of each charset, plus the spellings that servers commonly
// send in their place ("utf8", "latin-1", "ascii").
constexpr std::array utf8Names = {"utf-8", "utf8", "csutf8", "unicode-1-1-utf-8"};
constexpr std::array latin1Names = {
    "iso-8859-1", "iso_8859-1", "iso_8859-1:1987", "iso-ir-100",  "latin1",    "latin-1",
    "l1",         "ibm819",     "cp819",           "csisolatin1", "iso8859-1", "iso88591"};
constexpr std::array asciiNames = {"us-ascii", "ascii",     "ansi_x3.4-1968",   "ansi_x3.4-1986",
                                   "iso-ir-6", "iso646-us", "iso_646.irv:1991", "us",
                                   "ibm367",   "cp367",     "csascii"};

// A linear, case-insensitive search; an empty name matches nothing, since no table holds an empty
// entry.
template <std::size_t N>
bool namedIn(QByteArrayView name, const std::array<const char*, N>& names) {
    for (const char* candidate : names) {
        if (name.compare(QByteArrayView(candidate), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Position of the first byte that does not belong to a well-formed UTF-8 sequence (no
// overlong forms, no surrogates, nothing above U+10FFFF, no cut-off sequence); -1 if none.
qsizetype firstInvalidUtf8(QByteArrayView bytes) {
    const qsizetype size = bytes.size();
    qsizetype at = 0;
    while (at < size) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        if (lead < 0x80) {
            ++at;
            continue;
        }
        // low and high bound the second byte only; they start at the plain continuation range
        // 0x80..0xBF, and the lead-byte cases below narrow them.
        int length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead == 0xE0) {
            length = 3;
            // After 0xE0, a second byte below 0xA0 would make an overlong three-byte form.
            low = 0xA0;
        } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
            length = 3;
        } else if (lead == 0xED) {
            length = 3;
            // After 0xED, a second byte above 0x9F would encode a surrogate (U+D800..U+DFFF).
            high = 0x9F;
        } else if (lead == 0xF0) {
            length = 4;
            // After 0xF0, a second byte below 0x90 would make an overlong four-byte form.
            low = 0x90;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            length = 4;
        } else if (lead == 0xF4) {
            length = 4;
            // After 0xF4, a second byte above 0x8F would go past U+10FFFF.
            high = 0x8F;
        } else {
            // Stray continuation bytes (0x80..0xBF), 0xC0, 0xC1 and 0xF5..0xFF cannot start a
            // sequence.
            return at;
        }
        // A sequence cut off by the end of the input is reported at its lead byte; for example, E2
        // 82 as the last two bytes gives size - at = 2, which is less than 3.
        if (size - at < length)
            return at;
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        if (second < low || second > high)
            return at;
        // Bytes after the second need only the plain continuation range; a failure reports the
        // lead byte's position, not that of the bad byte.
        for (int i = 2; i < length; ++i) {
            const auto next = static_cast<unsigned char>(bytes[at + i]);
            if (next < 0x80 || next > 0xBF)
                return at;
        }
        at += length;
    }
    return -1;
}

} // namespace

std::optional<QByteArray> charsetParameter(const QByteArray& contentType) {
    const qsizetype size = contentType.size();
    // The media type itself ends at the first ";"; parameters follow, each "name=value" with
    // the value a token or a quoted string.
    qsizetype at = contentType.indexOf(';');
    if (at < 0)
        return std::nullopt;
    // Steps past the ';'; a header such as "text/plain" has no ';' and has already returned
    // nothing.
    ++at;
    while (at < size) {
        const qsizetype nameStart = at;
        while (at < size && contentType[at] != '=' && contentType[at] != ';')
            ++at;
        const QByteArray name = trimmedOws(contentType.sliced(nameStart, at - nameStart));
        // A parameter without '=' is skipped, as in "text/plain; foo; charset=utf-8", and so is a
        // trailing one with no '=' before the end.
        if (at >= size || contentType[at] == ';') {
            ++at;
            continue;
        }
        ++at; // past "="
        while (at < size && isOws(contentType[at]))
            ++at;
        QByteArray value;
        // Inside quotes a backslash takes the next byte literally, so "a\"b" yields a"b, and a ';'
        // is part of the value. A missing closing quote takes the rest of the header.
        if (at < size && contentType[at] == '"') {
            ++at;
            while (at < size && contentType[at] != '"') {
                if (contentType[at] == '\\' && at + 1 < size)
                    ++at;
                value += contentType[at];
                ++at;
            }
            // Whatever lies between the closing quote and the next ';' is dropped.
            while (at < size && contentType[at] != ';')
                ++at;
        } else {
            const qsizetype valueStart = at;
            while (at < size && contentType[at] != ';')
                ++at;
            value = trimmedOws(contentType.sliced(valueStart, at - valueStart));
        }
        ++at; // past ";"
        // The first charset parameter wins and later ones are never read; case is left as sent, so
        // 'text/html; Charset="UTF-8"' returns UTF-8, and charsetNamed deals with the case.
        if (name.compare("charset", Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

std::optional<ReplyCharset> charsetNamed(QByteArrayView name) {
    if (namedIn(name, utf8Names))
        return ReplyCharset::Utf8;
    if (namedIn(name, latin1Names))
        return ReplyCharset::Latin1;
    if (namedIn(name, asciiNames))
        return ReplyCharset::Ascii;
    return std::nullopt;
}

// Each missing step falls back to Latin-1: no header, no charset parameter, or a name outside the
// three tables such as "windows-1252".
ReplyCharset replyCharset(const std::optional<QByteArray>& contentType) {
    if (!contentType)
        return ReplyCharset::Latin1;
    const std::optional<QByteArray> name = charsetParameter(*contentType);
    if (!name)
        return ReplyCharset::Latin1;
    return charsetNamed(*name).value_or(ReplyCharset::Latin1);
}

QString decodeStrict(QByteArrayView bytes, ReplyCharset charset) {
    switch (charset) {
    case ReplyCharset::Utf8: {
        const qsizetype invalid = firstInvalidUtf8(bytes);
        if (invalid >= 0) {
            // The position is 1-based: a bad lead byte at index 0 of a 10-byte body reads "byte 1
            // of 10".
            throw AppError(QStringLiteral("the reply body is not valid UTF-8 (byte %1 of %2)")
                               .arg(invalid + 1)
                               .arg(bytes.size()));
        }
        return QString::fromUtf8(bytes);
    }
    case ReplyCharset::Ascii:
        for (qsizetype at = 0; at < bytes.size(); ++at) {
            if (static_cast<unsigned char>(bytes[at]) > 0x7F) {
                throw AppError(
                    QStringLiteral("the reply body is not valid US-ASCII (byte %1 of %2 is above "
                                   "127)")
                        .arg(at + 1)
                        .arg(bytes.size()));
            }
        }
        // Past the check every byte is below 0x80, where Latin-1 and ASCII agree, so the Latin-1
        // decoder gives the right text.
        return QString::fromLatin1(bytes);
    case ReplyCharset::Latin1:
        break;
    }
    // Every byte is a character in ISO-8859-1.
    return QString::fromLatin1(bytes);
}

QString decodeReplyBody(QByteArrayView body, const std::optional<QByteArray>& contentType) {
    return decodeStrict(body, replyCharset(contentType));
}
