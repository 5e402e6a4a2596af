#include "controllers/analysis_reply.h"

#include "controllers/json_members.h"
#include "core/errors.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringDecoder>

namespace {

// A missing member reads as null.
QJsonValue memberValue(const QJsonObject& object, const QString& name) {
    const QJsonValue value = object.value(name);
    return value.isUndefined() ? QJsonValue(QJsonValue::Null) : value;
}

std::int64_t integerMember(const JsonMembers& members, const QString& name) {
    const std::optional<qint64> value = parseJsonInteger(members.raw(name));
    if (!value) {
        const QByteArray raw = members.raw(name);
        throw AppError(QStringLiteral("\"%1\" is not an integer: %2")
                           .arg(name, raw.isEmpty() ? QStringLiteral("missing")
                                                    : QString::fromUtf8(raw.left(40))));
    }
    return *value;
}

void checkAddress(const QJsonObject& object, const QString& name) {
    const QJsonValue value = memberValue(object, name);
    if (!value.isString() && !value.isNull())
        throw AppError(QStringLiteral("\"%1\" is neither a string nor null").arg(name));
}

} // namespace

QString decodeReplyText(const QByteArray& body) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        throw AppError(QStringLiteral("the reply body is not valid UTF-8"));
    return text;
}

void applyAnalysisReply(const QString& text, AnalysisResultFields fields) {
    const QByteArray utf8 = text.toUtf8();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw AppError(QStringLiteral("the reply is not JSON: %1").arg(parseError.errorString()));
    if (!document.isObject())
        throw AppError(QStringLiteral("the reply is not a JSON object"));
    const QJsonObject object = document.object();
    const JsonMembers members = JsonMembers::scan(utf8);

    const QJsonValue species = memberValue(object, QStringLiteral("Species"));
    if (!species.isNull() && !species.isString())
        throw AppError(QStringLiteral("\"Species\" is neither a string nor null"));
    fields.result = species.toString();

    fields.numberOfFishes = integerMember(members, QStringLiteral("Fishes detected"));
    fields.goodFishes = integerMember(members, QStringLiteral("Good fishes"));
    fields.badFishes = integerMember(members, QStringLiteral("Bad fishes"));

    const QJsonValue image = memberValue(object, QStringLiteral("Image"));
    if (!image.isString())
        throw AppError(QStringLiteral("\"Image\" is not a string"));
    fields.image = image.toString();

    checkAddress(object, QStringLiteral("input_image_url"));
    checkAddress(object, QStringLiteral("result_image_url"));
}
