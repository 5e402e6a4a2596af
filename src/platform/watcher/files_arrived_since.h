#pragma once

#include "core/file_stamp.h"

#include <QDateTime>
#include <QList>
#include <QString>

struct ArrivedFile {
    // The folder's path as given, '/', and the file's path inside it.
    QString path;
    FileStamp stamp;
};

// The files at any depth below `folder` that were written, made, moved or copied there at
// `since` or later, by their modification or status-change time (a copy that keeps its old
// modification time still has a new status-change time). Symbolic links to folders are not
// followed. Meant for a worker thread: a large tree takes a while to list. Names that are not
// UTF-8 are not found (Qt's listing cannot keep their bytes).
QList<ArrivedFile> filesArrivedSince(const QString& folder, const QDateTime& since);
