#pragma once

#include <QString>

// Whether a photo file has been written to its end. A camera may save a photo in several
// writes, and a photo sent between them arrives half-written.
enum class PhotoCompleteness {
    // A format that marks its own end (JPEG, PNG, GIF, RIFF such as WebP, BMP), and the end is
    // there.
    Complete,
    // It starts like such a format (or is still empty), but its end is not there yet.
    Incomplete,
    // Not a format that marks its end: the content cannot tell whether it is whole.
    NotSelfDelimiting,
    // Missing, not a regular file, or it cannot be read.
    Unreadable,
};

// Judges the file by its content, not its name. Reads only the bytes it needs (the header, the
// segment headers of a JPEG, and the tail), never the whole file.
PhotoCompleteness checkPhotoCompleteness(const QString& path);
