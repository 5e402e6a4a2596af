#include "controllers/json_members.h"

#include "core/errors.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <optional>

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

class Scanner {
public:
    explicit Scanner(QByteArrayView text)
        : m_text(text) {}

    void skipSpace() {
        while (m_pos < m_text.size() && isSpace(m_text[m_pos]))
            ++m_pos;
    }
    bool atEnd() const { return m_pos >= m_text.size(); }
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }
    void expect(char c) {
        if (peek() != c)
            throw AppError(QStringLiteral("malformed JSON object"));
        ++m_pos;
    }
    qsizetype pos() const { return m_pos; }
    QByteArrayView slice(qsizetype from) const { return m_text.sliced(from, m_pos - from); }

    void skipString() {
        expect('"');
        while (!atEnd()) {
            const char c = m_text[m_pos++];
            if (c == '\\')
                ++m_pos;
            else if (c == '"')
                return;
        }
        throw AppError(QStringLiteral("unterminated JSON string"));
    }

    void skipValue() {
        const char c = peek();
        if (c == '"') {
            skipString();
        } else if (c == '{' || c == '[') {
            int depth = 0;
            while (!atEnd()) {
                const char d = peek();
                if (d == '"') {
                    skipString();
                    continue;
                }
                ++m_pos;
                if (d == '{' || d == '[')
                    ++depth;
                else if ((d == '}' || d == ']') && --depth == 0)
                    return;
            }
            throw AppError(QStringLiteral("unterminated JSON value"));
        } else {
            while (!atEnd() && !isSpace(peek()) && peek() != ',' && peek() != '}' && peek() != ']')
                ++m_pos;
        }
    }

private:
    QByteArrayView m_text;
    qsizetype m_pos = 0;
};

QString decodeName(QByteArrayView rawName) {
    QByteArray wrapped;
    wrapped.reserve(rawName.size() + 2);
    wrapped.append('[').append(rawName.data(), rawName.size()).append(']');
    return QJsonDocument::fromJson(wrapped).array().at(0).toString();
}

} // namespace

JsonMembers JsonMembers::scan(QByteArrayView json) {
    JsonMembers members;
    Scanner scanner(json);
    scanner.skipSpace();
    if (scanner.peek() != '{')
        throw AppError(QStringLiteral("the reply is not a JSON object"));
    scanner.expect('{');
    scanner.skipSpace();
    if (scanner.peek() == '}')
        return members;
    while (true) {
        scanner.skipSpace();
        const qsizetype nameStart = scanner.pos();
        scanner.skipString();
        const QString name = decodeName(scanner.slice(nameStart));
        scanner.skipSpace();
        scanner.expect(':');
        scanner.skipSpace();
        const qsizetype valueStart = scanner.pos();
        scanner.skipValue();
        members.m_raw.insert(name, scanner.slice(valueStart)
                                       .first(std::min(rawLimit, scanner.pos() - valueStart))
                                       .toByteArray());
        scanner.skipSpace();
        if (scanner.peek() == '}')
            return members;
        scanner.expect(',');
    }
}

std::optional<qint64> parseJsonInteger(QByteArrayView raw) {
    qsizetype i = 0;
    if (i < raw.size() && raw[i] == '-')
        ++i;
    const qsizetype digitsStart = i;
    while (i < raw.size() && raw[i] >= '0' && raw[i] <= '9')
        ++i;
    const qsizetype digits = i - digitsStart;
    if (digits == 0 || i != raw.size() || (digits > 1 && raw[digitsStart] == '0'))
        return std::nullopt;
    bool ok = false;
    const qint64 value = raw.toByteArray().toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}
