/*
 * Checks that a reply body is one JSON text and reads the members of its top-level object without
 * building a document. Reader walks the bytes once by recursive descent and fails with an AppError
 * that names the first fault and its byte offset. visit runs it and hands each top-level member to
 * a visitor as a decoded name and a raw view of its value, and scan collects those members into a
 * JsonMembers. parseJsonInteger and parseJsonString then read single raw values; every view points
 * into the given text, which must outlive it.
 */
#include "net/json_members.h"

#include "core/errors.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdint>
#include <cstring>

namespace {

// Deep enough for any reply; bounded so that hostile nesting cannot exhaust the stack.
constexpr int maximumDepth = 512;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether eight bytes hold a quote, a backslash or a control character: the bytes that end a
// plain run in a string. Each test sets a byte's high bit where it matches (a borrow can only
// spread from a byte that matched already, so "any" is exact); UTF-8 bytes never match.
bool endsPlainRun(std::uint64_t word) {
    // The usual zero-byte test: x ^ (ones * c) turns each byte equal to c into zero, and (v -
    // ones) & ~v sets the high bit of each zero byte. For a quote, 0x22 ^ 0x22 is 0, 0 - 1 borrows
    // to 0xFF, and ~0 keeps 0x80. The third term does the same for bytes below 0x20, while ~word
    // clears the high bit of any byte at 0x80 or above.
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highBits = 0x8080808080808080;
    const std::uint64_t quotes = word ^ (ones * '"');
    const std::uint64_t backslashes = word ^ (ones * '\\');
    const std::uint64_t matches = ((quotes - ones) & ~quotes) |
                                  ((backslashes - ones) & ~backslashes) |
                                  ((word - ones * 0x20) & ~word);
    return (matches & highBits) != 0;
}

// A recursive-descent check of the JSON grammar (RFC 8259) over UTF-8 text.
class Reader {
public:
    explicit Reader(QByteArrayView text)
        : m_text(text) {}

    // The offset reported is m_pos, so callers move m_pos onto the offending byte before failing.
    [[noreturn]] void fail(const char* what) const {
        throw AppError(QStringLiteral("the reply is not JSON: %1 at offset %2")
                           .arg(QLatin1String(what))
                           .arg(m_pos));
    }

    void skipSpace() {
        while (m_pos < m_text.size() && isSpace(m_text[m_pos]))
            ++m_pos;
    }
    // Returns '\0' at the end so callers can test peek() without a bounds check; atEnd() tells the
    // end apart from a NUL byte in the text.
    char peek() const { return m_pos < m_text.size() ? m_text[m_pos] : '\0'; }
    bool atEnd() const { return m_pos >= m_text.size(); }
    qsizetype pos() const { return m_pos; }
    QByteArrayView slice(qsizetype from) const { return m_text.sliced(from, m_pos - from); }

    void expect(char c, const char* what) {
        if (atEnd() || m_text[m_pos] != c)
            fail(what);
        ++m_pos;
    }

    void string() {
        expect('"', "expected a string");
        const char* const begin = m_text.data();
        const char* const end = begin + m_text.size();
        const char* p = begin + m_pos;
        while (true) {
            // The plain run up to the next quote, escape or control character; a picture of
            // many megabytes is one such run, so it is crossed eight bytes at a time.
            for (std::uint64_t word; end - p >= 8; p += 8) {
                std::memcpy(&word, p, sizeof word);
                if (endsPlainRun(word))
                    break;
            }
            while (p != end && static_cast<unsigned char>(*p) >= 0x20 && *p != '"' && *p != '\\')
                ++p;
            // m_pos is kept in step with p before each fail, so the offset names the byte at
            // fault.
            m_pos = p - begin;
            if (p == end)
                fail("unterminated string");
            const char c = *p++;
            if (c == '"') {
                m_pos = p - begin;
                return;
            }
            if (c != '\\')
                fail("control character in a string");
            if (p == end)
                fail("unterminated string");
            const char escaped = *p++;
            if (escaped == 'u') {
                for (int i = 0; i < 4; ++i, ++p) {
                    if (p == end || !isHexDigit(*p)) {
                        m_pos = p - begin;
                        fail("bad \\u escape");
                    }
                }
            } else if (!QByteArrayView("\"\\/bfnrt").contains(escaped)) {
                m_pos = p - begin;
                fail("bad escape");
            }
        }
    }

    void digits() {
        if (!isDigit(peek()))
            fail("expected a digit");
        while (isDigit(peek()))
            ++m_pos;
    }

    void number() {
        if (peek() == '-')
            ++m_pos;
        // A leading 0 takes no more digits, so in 012 the 1 is left for the caller, which then
        // fails with "expected , or }" or a similar message. A lone - fails in digits().
        if (peek() == '0')
            ++m_pos;
        else
            digits();
        // A fraction and an exponent each need at least one digit, so 1. and 1e both fail.
        if (peek() == '.') {
            ++m_pos;
            digits();
        }
        if (peek() == 'e' || peek() == 'E') {
            ++m_pos;
            if (peek() == '+' || peek() == '-')
                ++m_pos;
            digits();
        }
    }

    void literal(QByteArrayView word) {
        // A partial word such as nul fails here; text straight after a full word, as in nullx, is
        // left for the caller to reject.
        if (!m_text.sliced(m_pos).startsWith(word))
            fail("unexpected character");
        m_pos += word.size();
    }

    void value(int depth) {
        // Each nested object or array adds one to depth, so deep nesting fails here instead of
        // exhausting the stack.
        if (depth > maximumDepth)
            fail("nested too deeply");
        switch (peek()) {
        case '"':
            string();
            return;
        case '{':
            object(depth + 1, nullptr);
            return;
        case '[':
            array(depth + 1);
            return;
        case 't':
            literal("true");
            return;
        case 'f':
            literal("false");
            return;
        case 'n':
            literal("null");
            return;
        default:
            if (peek() == '-' || isDigit(peek())) {
                number();
                return;
            }
            fail(atEnd() ? "unexpected end" : "unexpected character");
        }
    }

    void array(int depth) {
        expect('[', "expected an array");
        skipSpace();
        // Only an empty array takes this path. After a comma a value is required, so [1,] fails in
        // value().
        if (peek() == ']') {
            ++m_pos;
            return;
        }
        while (true) {
            skipSpace();
            value(depth);
            skipSpace();
            if (peek() == ']') {
                ++m_pos;
                return;
            }
            expect(',', "expected , or ]");
        }
    }

    // Hands each member to `visitor` when given (the top level only).
    void object(int depth, const JsonMembers::Visitor* visitor) {
        expect('{', "expected an object");
        skipSpace();
        if (peek() == '}') {
            ++m_pos;
            return;
        }
        while (true) {
            skipSpace();
            // The name's span keeps its quotes, which parseJsonString requires.
            const qsizetype nameStart = m_pos;
            string();
            const QByteArrayView rawName = slice(nameStart);
            skipSpace();
            expect(':', "expected :");
            skipSpace();
            // Space is skipped on both sides of the value, so the raw span holds only the value's
            // own text.
            const qsizetype valueStart = m_pos;
            value(depth);
            // The visitor runs as each member is read, so it may already have seen some members
            // when a later syntax error throws. Nested objects pass no visitor.
            if (visitor)
                (*visitor)(parseJsonString(rawName).value_or(QString()), slice(valueStart));
            skipSpace();
            if (peek() == '}') {
                ++m_pos;
                return;
            }
            expect(',', "expected , or }");
        }
    }

private:
    QByteArrayView m_text;
    qsizetype m_pos = 0;
};

} // namespace

JsonMembers JsonMembers::scan(QByteArrayView json) {
    JsonMembers members;
    visit(json,
          [&members](const QString& name, QByteArrayView raw) { members.m_raw.insert(name, raw); });
    return members;
}

void JsonMembers::visit(QByteArrayView json, const Visitor& visitor) {
    Reader reader(json);
    reader.skipSpace();
    // A top-level value that is not an object is still read in full, so a syntax error is reported
    // before "not a JSON object". Empty input fails as "unexpected end".
    const bool isObject = reader.peek() == '{';
    if (isObject)
        reader.object(1, &visitor);
    else
        reader.value(1);
    reader.skipSpace();
    if (!reader.atEnd())
        reader.fail("garbage after the value");
    if (!isObject)
        throw AppError(QStringLiteral("the reply is not a JSON object"));
}

std::optional<qint64> parseJsonInteger(QByteArrayView raw) {
    qsizetype i = 0;
    if (i < raw.size() && raw[i] == '-')
        ++i;
    const qsizetype digitsStart = i;
    while (i < raw.size() && isDigit(raw[i]))
        ++i;
    const qsizetype digitCount = i - digitsStart;
    // Only an optional minus followed by digits with no leading zero is accepted: 1.0, 1e3, +1 and
    // 007 yield nothing, and -0 gives 0.
    if (digitCount == 0 || i != raw.size() || (digitCount > 1 && raw[digitsStart] == '0'))
        return std::nullopt;
    bool ok = false;
    // toLongLong fails past the qint64 range, as with 9223372036854775808, so such a value yields
    // nothing instead of wrapping.
    const qint64 value = raw.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<QString> parseJsonString(QByteArrayView raw) {
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"')
        return std::nullopt;
    const QByteArrayView content = raw.sliced(1, raw.size() - 2);
    // Most strings, and every base64 picture, hold no escapes: take them as they stand.
    if (!content.contains('\\'))
        return QString::fromUtf8(content);
    QByteArray wrapped;
    wrapped.reserve(raw.size() + 2);
    // With escapes present, the string is wrapped as a one-element array so QJsonDocument can
    // decode it; the two extra reserved bytes are for the brackets.
    wrapped.append('[').append(raw).append(']');
    return QJsonDocument::fromJson(wrapped).array().at(0).toString();
}
