#pragma once

#include <QtGlobal>

// A file as it was when it was seen: to tell later whether a file under the same name is the
// same one.
struct FileStamp {
    qint64 size = -1;
    // Milliseconds since the epoch; -1 when unknown.
    qint64 modifiedAt = -1;

    bool operator==(const FileStamp&) const = default;
};
