#pragma once

#include "core/file_stamp.h"

#include <QByteArray>
#include <QString>

// A file's content in short: its size and the SHA-256 of its bytes, and its time. Two photos
// with the same size and digest are the same picture, whatever their names.
struct FileDigest {
    // False when the file could not be read to its end.
    bool ok = false;
    FileStamp stamp;
    QByteArray sha256;
};

// Reads the whole file (whatever bytes its path holds); meant for a worker thread.
FileDigest digestFile(const QString& path);

// The file's size and modification time, without reading it; an unknown stamp when it is gone.
FileStamp stampOf(const QString& path);
