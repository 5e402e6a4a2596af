#include "controllers/ignored_names.h"

IgnoredNames::IgnoredNames(const QStringList& wildcards) {
    for (const QString& wildcard : wildcards) {
        m_patterns.append(
            QRegularExpression(QRegularExpression::wildcardToRegularExpression(wildcard),
                               QRegularExpression::CaseInsensitiveOption));
    }
}

bool IgnoredNames::matches(const QString& relativePath) const {
    const QStringList parts = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        for (const QRegularExpression& pattern : m_patterns) {
            if (pattern.match(part).hasMatch())
                return true;
        }
    }
    return false;
}
