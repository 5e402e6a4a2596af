#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <memory>

// Paths whose file names are not UTF-8. On Linux a name is any bytes but '/' and NUL, and a
// camera may well write one in Latin-1. Qt reads every name as UTF-8 with U+FFFD for what is not
// (QFile::decodeName), after which the text no longer names the file. Here such bytes stay in
// the text instead, each as a lone surrogate U+DC80 to U+DCFF (as Python's "surrogateescape"
// does), so a path remains a QString throughout and still leads back to its file, and two names
// that differ only in such bytes stay two paths. Valid UTF-8 reads as it always did.
//
// Qt's file classes cannot open a path that holds such bytes (they write a lone surrogate as
// U+FFFD): open it with openForReading(). On systems whose names are always Unicode (Windows,
// macOS) these are Qt's own conversions.
namespace NativePath {

// The path that these bytes of the file system name.
QString fromBytes(QByteArrayView bytes);
// The bytes that the path names: the reverse of fromBytes().
QByteArray toBytes(const QString& path);
// Whether the path holds bytes that are not UTF-8, so that Qt's file classes cannot name it.
bool holdsRawBytes(const QString& path);
// The path for people to read (screens, debug lines, the file name of an upload): its bytes
// read as UTF-8, with U+FFFD for what is not. A path without such bytes comes back as it is.
QString readable(const QString& path);

struct OpenedFile {
    enum class Failure {
        None,
        Missing,
        // A folder, pipe, device or socket.
        NotAFile,
        CannotOpen,
    };
    // Open when failure is None.
    std::unique_ptr<QFile> file;
    Failure failure = Failure::None;
    // The system's words, when it cannot be opened.
    QString detail;
};

// Opens a regular file for reading, whatever bytes its path holds. Anything but a regular file
// is refused without opening it: opening a pipe would wait for a writer.
OpenedFile openForReading(const QString& path, QIODevice::OpenMode mode);

} // namespace NativePath
