#pragma once

class PhotoByteStream;

// Walks a PNG's chunks by their lengths, seeking over their data, to the IEND chunk. True once
// a whole IEND with the right CRC is reached, whatever follows it; false when the file breaks
// the format's structure first. Throws PhotoByteStream::RanOut when the file ends before either.
bool walkPng(PhotoByteStream& stream);
