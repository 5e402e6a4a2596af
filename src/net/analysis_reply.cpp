/*
 * Turns the analysis service's JSON reply into the controller's fields, and into a form fit for
 * the debug log. applyAnalysisReply scans the top-level members once with JsonMembers, then checks
 * and stores each value in turn. analysisReplyForLog walks the same members with
 * JsonMembers::visit and splices each top-level string "Image" value out of the body, putting its
 * UTF-16 length in its place. Both rely on parseJsonString and parseJsonInteger to read single raw
 * values.
 */
#include "net/analysis_reply.h"

#include "core/errors.h"
#include "net/json_members.h"

namespace {

// Keeps error text short: a value over 40 bytes is cut to its first 40 and marked with "...", and
// an empty raw value is shown as missing.
QString describeRaw(QByteArrayView raw) {
    if (raw.isEmpty())
        return QStringLiteral("missing");
    return raw.size() > 40 ? QString::fromUtf8(raw.first(40)) + QStringLiteral("...")
                           : QString::fromUtf8(raw);
}

std::int64_t integerMember(const JsonMembers& members, const QString& name) {
    // Only a plain JSON integer in the qint64 range passes, so 3.0, 1e2, "3" and an empty raw
    // value all end in the error below.
    const std::optional<qint64> value = parseJsonInteger(members.raw(name));
    if (!value)
        throw AppError(QStringLiteral("\"%1\" is not an integer: %2")
                           .arg(name, describeRaw(members.raw(name))));
    return *value;
}

// A missing member reads as null.
bool isNullMember(const JsonMembers& members, const QString& name) {
    return !members.contains(name) || isJsonNull(members.raw(name));
}

// A missing or null address passes, and anything else must be a JSON string; the value itself is
// never stored.
void checkAddress(const JsonMembers& members, const QString& name) {
    if (!isNullMember(members, name) && !parseJsonString(members.raw(name)))
        throw AppError(QStringLiteral("\"%1\" is neither a string nor null").arg(name));
}

// The length of a JSON string's value in UTF-16 units, as the controller holds it.
qsizetype decodedLength(QByteArrayView raw) {
    // Callers pass only a raw JSON string value with its quotes, so the quotes are dropped first.
    const QByteArrayView content = raw.sliced(1, raw.size() - 2);
    if (content.contains('\\'))
        return parseJsonString(raw).value_or(QString()).size();
    // Checked UTF-8 without escapes (every base64 picture): counted without decoding.
    qsizetype length = 0;
    for (const char byte : content) {
        const auto unit = static_cast<unsigned char>(byte);
        // Every byte that is not a UTF-8 continuation byte starts a character and counts one, and
        // a four-byte lead (0xF0 and up) counts a second for its surrogate pair: "é" (C3 A9)
        // counts 1, U+1F600 (F0 9F 98 80) counts 2.
        length += (unit & 0xC0) != 0x80;
        length += unit >= 0xF0;
    }
    return length;
}

} // namespace

void checkReplyText(QByteArrayView body) {
    if (!body.isValidUtf8())
        throw AppError(QStringLiteral("the reply body is not valid UTF-8"));
}

void applyAnalysisReply(QByteArrayView body, AnalysisResultFields fields) {
    // The whole body is checked as JSON here, so a syntax error throws before any field is
    // touched.
    const JsonMembers members = JsonMembers::scan(body);

    const QString species = QStringLiteral("Species");
    if (isNullMember(members, species)) {
        fields.result.clear();
    } else if (auto text = parseJsonString(members.raw(species))) {
        fields.result = *text;
    } else {
        throw AppError(QStringLiteral("\"Species\" is neither a string nor null"));
    }

    fields.numberOfFishes = integerMember(members, QStringLiteral("Fishes detected"));
    fields.goodFishes = integerMember(members, QStringLiteral("Good fishes"));
    fields.badFishes = integerMember(members, QStringLiteral("Bad fishes"));

    // Unlike "Species", null is not accepted here: only a JSON string is stored.
    auto image = parseJsonString(members.raw(QLatin1String(analysisImageMember)));
    if (!image)
        throw AppError(QStringLiteral("\"Image\" is not a string"));
    fields.image = std::move(*image);

    checkAddress(members, QStringLiteral("input_image_url"));
    checkAddress(members, QStringLiteral("result_image_url"));
}

QByteArray analysisReplyForLog(const QByteArray& body) {
    const QString image = QLatin1String(analysisImageMember);
    QList<QByteArrayView> pictures;
    try {
        // visit hands over only top-level members, as views into body itself, so each span's data
        // pointer marks where it sits in body; a nested "Image" is left alone and a non-string one
        // is skipped.
        JsonMembers::visit(body, [&](const QString& name, QByteArrayView raw) {
            if (name == image && raw.startsWith('"'))
                pictures.append(raw);
        });
    } catch (const AppError&) {
        // A body that is not a JSON object is logged as received, even if some pictures were
        // collected before the fault.
        return body;
    }
    if (pictures.isEmpty())
        return body;

    // The spans are spliced out of the text as it stands: nothing else is rewritten.
    QByteArray shown;
    shown.reserve(body.size() - pictures.constFirst().size() + 40 * pictures.size());
    const char* from = body.constData();
    // Pictures arrive in body order, so from only moves forward. For {"Image":"QUJD"} the output
    // is {"Image":"<base64, 4 characters>"}.
    for (const QByteArrayView picture : pictures) {
        shown.append(from, picture.data() - from);
        shown.append("\"<base64, ")
            .append(QByteArray::number(decodedLength(picture)))
            .append(" characters>\"");
        from = picture.data() + picture.size();
    }
    // The tail after the last picture, which may be empty.
    shown.append(from, body.constData() + body.size() - from);
    return shown;
}
