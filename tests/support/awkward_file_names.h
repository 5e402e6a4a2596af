#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <cstdio>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include <fcntl.h>
#include <unistd.h>
// Where a file name is any bytes; elsewhere names are Unicode and these cannot be made.
constexpr bool kNamesAreBytes = true;
#else
constexpr bool kNamesAreBytes = false;
#endif

// File names as cameras and old systems write them on Linux, most of them not UTF-8, and how
// each should come out: read as UTF-8 with U+FFFD for each byte that is not, and in an upload's
// form that text as UTF-8 with a double quote written %22.
struct AwkwardName {
    const char* row;
    QByteArray bytes;
    QString readable;
    QByteArray formName;
};

inline QList<AwkwardName> awkwardNames() {
    // Split literals keep a hex escape from running into the letters after it.
    return {
        {"Latin-1 letter", "caf\xE9.jpg", QStringLiteral(u"caf\uFFFD.jpg"), "caf\xEF\xBF\xBD.jpg"},
        {"0xFF 0xFE",
         "\xFF\xFE"
         "shot.jpg",
         QStringLiteral(u"\uFFFD\uFFFDshot.jpg"),
         "\xEF\xBF\xBD\xEF\xBF\xBD"
         "shot.jpg"},
        {"lone continuation byte", "a\x80.jpg", QStringLiteral(u"a\uFFFD.jpg"),
         "a\xEF\xBF\xBD.jpg"},
        {"overlong slash", "\xC0\xAF.jpg", QStringLiteral(u"\uFFFD\uFFFD.jpg"),
         "\xEF\xBF\xBD\xEF\xBF\xBD.jpg"},
        {"encoded surrogate", "\xED\xA0\x80.jpg", QStringLiteral(u"\uFFFD\uFFFD\uFFFD.jpg"),
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.jpg"},
        {"sequence cut short, then quotes", "\xE2\x82\"x\".jpg",
         QStringLiteral(u"\uFFFD\uFFFD\"x\".jpg"), "\xEF\xBF\xBD\xEF\xBF\xBD%22x%22.jpg"},
        {"sequence cut short at the end", "photo.jp\xC3", QStringLiteral(u"photo.jp\uFFFD"),
         "photo.jp\xEF\xBF\xBD"},
        {"valid UTF-8", "sardina-\xC3\xB1.jpg", QStringLiteral(u"sardina-\u00F1.jpg"),
         "sardina-\xC3\xB1.jpg"},
    };
}

// Writes `content` to the file called `name` in `folder`, by its bytes, which Qt's file
// classes cannot name.
inline bool writeNamedFile(const QString& folder, const QByteArray& name,
                           const QByteArray& content) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    const QByteArray path = QFile::encodeName(folder) + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    qsizetype written = 0;
    while (written < content.size()) {
        const ssize_t count =
            ::write(fd, content.constData() + written, size_t(content.size() - written));
        if (count <= 0)
            break;
        written += count;
    }
    return ::close(fd) == 0 && written == content.size();
#else
    Q_UNUSED(folder);
    Q_UNUSED(name);
    Q_UNUSED(content);
    return false;
#endif
}

// Removes such a file (QDir::removeRecursively() cannot, so a temporary folder holding one
// would stay behind).
inline bool removeNamedFile(const QString& folder, const QByteArray& name) {
    return std::remove((QFile::encodeName(folder) + '/' + name).constData()) == 0;
}
