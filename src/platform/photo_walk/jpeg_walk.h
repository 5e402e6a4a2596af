#pragma once

class PhotoByteStream;

// Walks a JPEG from its start marker to the end marker of its primary picture: the segments by
// their lengths (so an EXIF thumbnail inside one is passed over whole), each scan's
// entropy-coded data up to the marker that follows it, every scan of a progressive picture.
// True once that end marker is reached, whatever follows it; false when the file breaks the
// format's structure first. Throws PhotoByteStream::RanOut when the file ends before either.
bool walkJpeg(PhotoByteStream& stream);
