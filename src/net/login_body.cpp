#include "net/login_body.h"

namespace {

void appendUnicodeEscape(QString& out, char16_t unit) {
    out += QStringLiteral("\\u%1").arg(static_cast<uint>(unit), 4, 16, QLatin1Char('0'));
}

} // namespace

QByteArray jsonStringLiteral(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        switch (unit) {
        case u'"':
            out += QLatin1String("\\\"");
            continue;
        case u'\\':
            out += QLatin1String("\\\\");
            continue;
        case u'\b':
            out += QLatin1String("\\b");
            continue;
        case u'\f':
            out += QLatin1String("\\f");
            continue;
        case u'\n':
            out += QLatin1String("\\n");
            continue;
        case u'\r':
            out += QLatin1String("\\r");
            continue;
        case u'\t':
            out += QLatin1String("\\t");
            continue;
        default:
            break;
        }
        // Control characters without a short form, such as 0x1F, reach here; DEL and the solidus
        // are copied as they stand.
        if (unit < 0x20) {
            appendUnicodeEscape(out, unit);
        } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
                   text[i + 1].isLowSurrogate()) {
            out += text[i];
            out += text[i + 1];
            // Skips the low half just copied, so it is not read again as a unit of its own.
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            appendUnicodeEscape(out, unit);
        } else {
            out += text[i];
        }
    }
    out += u'"';
    // Only well-formed pairs are left, so the conversion is lossless.
    return out.toUtf8();
}

QByteArray loginRequestBody(const QString& email, const QString& password) {
    return "{\"email\":" + jsonStringLiteral(email) +
           ",\"password\":" + jsonStringLiteral(password) + '}';
}
