#pragma once

#include <QString>

// Whether a photo file has been written to its end. A camera may save a photo in several
// writes, and a photo sent between them arrives half-written.
enum class PhotoCompleteness {
    // A format that marks its own end (JPEG, PNG, GIF, RIFF such as WebP, BMP), and the end of
    // its primary picture is there, whatever follows it: cameras write makers' trailers, further
    // pictures and motion clips after it.
    Complete,
    // It starts like such a format (or is still empty), but its end is not there yet. A file
    // that breaks its format's structure before the end is left so too: no decoder reads it,
    // and a file still being written over space reserved beforehand can look broken, so the
    // caller's patience settles it like a photo whose end never came.
    Incomplete,
    // Not a format that marks its end: the content cannot tell whether it is whole.
    NotSelfDelimiting,
    // Missing, not a regular file, or it cannot be read.
    Unreadable,
};

// Judges the file by its content, not its name. Walks the primary picture from its start to its
// end marker (a JPEG's segments and the entropy-coded data of its scans, a PNG's chunks, a GIF's
// blocks), seeking over what carries its length; a JPEG's entropy-coded data carries none and is
// read through. It reads through one fixed buffer and stops at the end marker: the file is
// never held in memory whole, and what follows the picture is never read.
PhotoCompleteness checkPhotoCompleteness(const QString& path);
