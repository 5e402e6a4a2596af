/*
 * Decodes standard Base64 text strictly. A character outside the alphabet, misplaced padding or an
 * impossible length gives nullopt instead of partial bytes. Padding is optional, but when present
 * it must complete a group of four.
 */
#include "utils/base64.h"

#include <array>

namespace {

constexpr quint8 invalid = 0xFF;

// Characters below 128 map to their 6-bit value and all others to invalid. sextet treats anything
// at or above 128 as invalid too.
constexpr std::array<quint8, 128> makeTable() {
    std::array<quint8, 128> table{};
    table.fill(invalid);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (quint8 i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = i;
    return table;
}

constexpr std::array<quint8, 128> decodingTable = makeTable();

inline quint8 sextet(char16_t c) {
    return c < 128 ? decodingTable[c] : invalid;
}

} // namespace

std::optional<QByteArray> decodeBase64Strict(QStringView text) {
    qsizetype length = text.size();
    // Up to two padding characters, and only when they complete a group of four.
    qsizetype padding = 0;
    while (padding < 2 && length > 0 && text[length - 1] == u'=') {
        --length;
        ++padding;
    }
    // Example: eight characters ending in "==" leave length 6, and 6 + 2 is a multiple of four, so
    // they pass. The output then has 6/4*3 + (2 - 1) = 4 bytes.
    if (padding > 0 && (length + padding) % 4 != 0)
        return std::nullopt;
    // A lone trailing character carries only 6 bits, less than one byte.
    if (length % 4 == 1)
        return std::nullopt;

    QByteArray bytes(length / 4 * 3 + (length % 4 == 0 ? 0 : length % 4 - 1), Qt::Uninitialized);
    char* out = bytes.data();
    const char16_t* in = text.utf16();
    qsizetype i = 0;
    for (; i + 4 <= length; i += 4) {
        const quint8 a = sextet(in[i]), b = sextet(in[i + 1]), c = sextet(in[i + 2]),
                     d = sextet(in[i + 3]);
        // Valid values are 0 to 63, so bit 6 or 7 can be set only by invalid. A third '=' or one
        // inside the text also ends here.
        if ((a | b | c | d) & 0xC0) // any invalid character
            return std::nullopt;
        const quint32 group = (quint32(a) << 18) | (quint32(b) << 12) | (quint32(c) << 6) | d;
        *out++ = static_cast<char>(group >> 16);
        *out++ = static_cast<char>(group >> 8);
        *out++ = static_cast<char>(group);
    }
    const qsizetype rest = length - i;
    if (rest >= 2) {
        const quint8 a = sextet(in[i]), b = sextet(in[i + 1]);
        const quint8 c = rest == 3 ? sextet(in[i + 2]) : 0;
        if ((a | b | c) & 0xC0)
            return std::nullopt;
        const quint32 group = (quint32(a) << 18) | (quint32(b) << 12) | (quint32(c) << 6);
        *out++ = static_cast<char>(group >> 16);
        if (rest == 3)
            *out++ = static_cast<char>(group >> 8);
    }
    return bytes;
}
