#pragma once

class PhotoByteStream;

// Walks a GIF's blocks (the screen descriptor and its colour table, extensions, images with
// their colour tables and data sub-blocks) to the trailer. True once the trailer is reached,
// whatever follows it; false when the file breaks the format's structure first. Throws
// PhotoByteStream::RanOut when the file ends before either.
bool walkGif(PhotoByteStream& stream);
