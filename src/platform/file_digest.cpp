/*
 * Gives a file's size and modification time, and from digestFile its SHA-256 as well. digestFile
 * opens the file through NativePath so that raw-byte names work. stampOf uses QFileInfo and
 * returns an unknown stamp for such names.
 */
#include "platform/file_digest.h"

#include "core/native_path.h"

#include <QCryptographicHash>
#include <QFileInfo>

FileDigest digestFile(const QString& path) {
    FileDigest digest;
    const NativePath::OpenedFile opened = NativePath::openForReading(path, QIODevice::ReadOnly);
    if (!opened.file)
        return digest;
    QFile& file = *opened.file;
    digest.stamp.size = file.size();
    digest.stamp.modifiedAt = QFileInfo(file).lastModified().toMSecsSinceEpoch();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A read error partway leaves ok false, even though the stamp is already filled.
    if (!hash.addData(&file))
        return digest;
    digest.sha256 = hash.result();
    digest.ok = true;
    return digest;
}

FileStamp stampOf(const QString& path) {
    // Names that are not UTF-8 cannot be looked up through Qt's file classes.
    if (NativePath::holdsRawBytes(path))
        return {};
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    return {info.size(), info.lastModified().toMSecsSinceEpoch()};
}
