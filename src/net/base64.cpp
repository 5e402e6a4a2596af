#include "net/base64.h"

#include <array>

namespace {

// A character outside the alphabet sets this bit, above the 24 bits of a group of four.
constexpr quint32 outside = 1u << 24;

// One table per place in a group of four: each character's six bits, already shifted to that
// place, so a group is four look-ups joined by "or". Indexed by a UTF-16 unit's low byte; the
// high bytes are checked apart.
constexpr std::array<quint32, 256> makeTable(int shift) {
    std::array<quint32, 256> table{};
    table.fill(outside);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (quint32 i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = i << shift;
    return table;
}

constexpr std::array<quint32, 256> first = makeTable(18);
constexpr std::array<quint32, 256> second = makeTable(12);
constexpr std::array<quint32, 256> third = makeTable(6);
constexpr std::array<quint32, 256> fourth = makeTable(0);

} // namespace

std::optional<QByteArray> decodeBase64Strict(QStringView text) {
    qsizetype length = text.size();
    // Up to two padding characters, and only when they complete a group of four.
    qsizetype padding = 0;
    while (padding < 2 && length > 0 && text[length - 1] == u'=') {
        --length;
        ++padding;
    }
    if (padding > 0 && (length + padding) % 4 != 0)
        return std::nullopt;
    if (length % 4 == 1)
        return std::nullopt;

    QByteArray bytes(length / 4 * 3 + (length % 4 == 0 ? 0 : length % 4 - 1), Qt::Uninitialized);
    char* out = bytes.data();
    const char16_t* in = text.utf16();
    // Faults are gathered and judged once at the end: no branch in the loop that a picture of
    // many megabytes runs through.
    quint32 groups = 0;
    char16_t units = 0;
    qsizetype i = 0;
    for (; i + 4 <= length; i += 4) {
        const char16_t a = in[i], b = in[i + 1], c = in[i + 2], d = in[i + 3];
        units |= a | b | c | d;
        const quint32 group =
            first[a & 0xFF] | second[b & 0xFF] | third[c & 0xFF] | fourth[d & 0xFF];
        groups |= group;
        out[0] = static_cast<char>(group >> 16);
        out[1] = static_cast<char>(group >> 8);
        out[2] = static_cast<char>(group);
        out += 3;
    }
    const qsizetype rest = length - i;
    if (rest >= 2) {
        const char16_t a = in[i], b = in[i + 1], c = rest == 3 ? in[i + 2] : u'A';
        units |= a | b | c;
        const quint32 group = first[a & 0xFF] | second[b & 0xFF] | third[c & 0xFF];
        groups |= group;
        *out++ = static_cast<char>(group >> 16);
        if (rest == 3)
            *out++ = static_cast<char>(group >> 8);
    }
    if ((groups & outside) || units > 0xFF)
        return std::nullopt;
    return bytes;
}
