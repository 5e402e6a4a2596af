#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <optional>

// The raw text of each member of a top-level JSON object, as it stands in the document.
// JSON libraries turn every number into a double-or-integer and forget how it was written,
// but "3" and "3.0" must be told apart and 64-bit counts kept exact, so numbers are judged
// from their own text. Duplicate names: the last one wins, as with QJsonDocument.
class JsonMembers {
public:
    // `json` must already be known to be valid JSON; throws AppError when it is not an object.
    static JsonMembers scan(QByteArrayView json);

    bool contains(const QString& name) const { return m_raw.contains(name); }
    // The start of the member's raw value text (at most rawLimit bytes, enough to judge any
    // 64-bit integer), or an empty array when the member is missing.
    QByteArray raw(const QString& name) const { return m_raw.value(name); }
    static constexpr qsizetype rawLimit = 64;

private:
    QHash<QString, QByteArray> m_raw;
};

// A JSON integer: an optional minus and digits, without fraction or exponent, that fits in
// 64 bits. Anything else (3.0, 2.5, 1e2, "3", null, out of range) yields nothing.
std::optional<qint64> parseJsonInteger(QByteArrayView raw);
