/*
 * Reads an analysis service reply body into the result fields. It throws AppError naming the first
 * member whose type is wrong. applyAnalysisReply scans the body into JsonMembers, then reads
 * Species, which may be null, then three integer counts and Image. It checks the two URL members
 * for type without keeping them. checkReplyText separately rejects a body that is not UTF-8.
 */
#include "controllers/analysis_reply.h"

#include "controllers/json_members.h"
#include "core/errors.h"

namespace {

QString describeRaw(QByteArrayView raw) {
    // An empty raw value means the member was absent, so the message says "missing".
    if (raw.isEmpty())
        return QStringLiteral("missing");
    // A value longer than 40 bytes is shown as its first 40 bytes followed by "...", which keeps
    // the error short.
    return raw.size() > 40 ? QString::fromUtf8(raw.first(40)) + QStringLiteral("...")
                           : QString::fromUtf8(raw);
}

std::int64_t integerMember(const JsonMembers& members, const QString& name) {
    const std::optional<qint64> value = parseJsonInteger(members.raw(name));
    if (!value)
        throw AppError(QStringLiteral("\"%1\" is not an integer: %2")
                           .arg(name, describeRaw(members.raw(name))));
    return *value;
}

// A missing member reads as null.
bool isNullMember(const JsonMembers& members, const QString& name) {
    // An absent member and a JSON null are treated alike.
    return !members.contains(name) || isJsonNull(members.raw(name));
}

void checkAddress(const JsonMembers& members, const QString& name) {
    // Only the type is checked; the parsed value is thrown away.
    if (!isNullMember(members, name) && !parseJsonString(members.raw(name)))
        throw AppError(QStringLiteral("\"%1\" is neither a string nor null").arg(name));
}

} // namespace

void checkReplyText(QByteArrayView body) {
    if (!body.isValidUtf8())
        throw AppError(QStringLiteral("the reply body is not valid UTF-8"));
}

void applyAnalysisReply(QByteArrayView body, AnalysisResultFields fields) {
    const JsonMembers members = JsonMembers::scan(body);

    const QString species = QStringLiteral("Species");
    // A null or absent Species clears the result rather than failing, so the reply stays valid.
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

    // Unlike Species, Image has no null case: any value that parseJsonString rejects throws.
    auto image = parseJsonString(members.raw(QStringLiteral("Image")));
    if (!image)
        throw AppError(QStringLiteral("\"Image\" is not a string"));
    fields.image = std::move(*image);

    checkAddress(members, QStringLiteral("input_image_url"));
    checkAddress(members, QStringLiteral("result_image_url"));
}
