#include "net/login_tokens.h"

#include "net/login_error.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

namespace {

QString tokenText(const QJsonObject& token, const QString& name) {
    const QJsonValue value = token.value(name);
    if (!value.isString()) {
        throw LoginError::brokenReply(
            QStringLiteral("the login reply's \"token\" has no text member \"%1\"").arg(name));
    }
    const QString text = value.toString();
    // A token goes to the secret store and then into a header line: a NUL would be cut off by
    // the store, a line break would break every request, and a huge one cannot be stored.
    if (text.toUtf8().size() > maxTokenBytes) {
        throw LoginError::brokenReply(
            QStringLiteral("the login reply's \"%1\" token is longer than %2 bytes")
                .arg(name)
                .arg(maxTokenBytes));
    }
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            throw LoginError::brokenReply(
                QStringLiteral("the login reply's \"%1\" token contains control characters")
                    .arg(name));
        }
    }
    return text;
}

} // namespace

LoginTokens parseLoginTokens(const QString& replyText) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(replyText.toUtf8(), &error);
    // Qt's own messages name the kind of fault only, never the text around it.
    if (error.error != QJsonParseError::NoError) {
        throw LoginError::brokenReply(
            QStringLiteral("the login reply is not JSON (%1 at offset %2)")
                .arg(error.errorString())
                .arg(error.offset));
    }
    if (!document.isObject())
        throw LoginError::brokenReply(QStringLiteral("the login reply is not a JSON object"));
    const QJsonValue token = document.object().value(QLatin1String("token"));
    if (!token.isObject())
        throw LoginError::brokenReply(QStringLiteral("the login reply has no \"token\" object"));
    const QJsonObject tokenObject = token.toObject();
    return {tokenText(tokenObject, QStringLiteral("access")),
            tokenText(tokenObject, QStringLiteral("refresh"))};
}
