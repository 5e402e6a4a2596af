#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Which files arriving in a watched folder are not photos to send: hidden files, and the
// temporary and system files that cameras, browsers and file managers leave (a camera's
// "IMG_0001.jpg.part" becomes "IMG_0001.jpg" when it is done). A file counts as ignored when
// any part of its path below the folder matches one of the wildcards ("*.part"), without regard
// to case, so the files in a hidden folder are ignored too.
class IgnoredNames {
public:
    explicit IgnoredNames(const QStringList& wildcards);

    // `relativePath` is the path below the watched folder, with '/' between its parts.
    bool matches(const QString& relativePath) const;

private:
    QList<QRegularExpression> m_patterns;
};
