#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

// The members of a top-level JSON object, each as the raw text that stands in the document.
//
// JSON libraries turn every number into a double-or-integer and forget how it was written,
// but "3" and "3.0" must be told apart and 64-bit counts kept exact, so numbers are judged from
// their own text. Reading the raw text also spares a large reply (a picture of many megabytes
// as one string) the copies a general-purpose document model makes.
//
// The whole document is checked against the JSON grammar. Duplicate names: the last one wins.
// The views point into the scanned text, which must outlive this object.
class JsonMembers {
public:
    // Throws AppError when the text is not JSON, or is JSON but not an object.
    static JsonMembers scan(QByteArrayView json);
    // Hands each top-level member's name and raw value text to `visit`, in the order they
    // stand, duplicates included. Throws as scan() does (after the members before the fault).
    using Visitor = std::function<void(const QString& name, QByteArrayView raw)>;
    static void visit(QByteArrayView json, const Visitor& visitor);

    bool contains(const QString& name) const { return m_raw.contains(name); }
    // The member's raw value text; empty when the member is missing.
    QByteArrayView raw(const QString& name) const { return m_raw.value(name); }

private:
    QHash<QString, QByteArrayView> m_raw;
};

// Readings of raw JSON values. Each yields nothing when the value is not of that type.

// An optional minus and digits, without fraction or exponent, that fits in 64 bits.
std::optional<qint64> parseJsonInteger(QByteArrayView raw);
// A string, with its escapes decoded.
std::optional<QString> parseJsonString(QByteArrayView raw);
inline bool isJsonNull(QByteArrayView raw) {
    return raw == QByteArrayView("null");
}
