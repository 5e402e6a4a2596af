#include "platform/photo_walk/jpeg_walk.h"

#include "platform/photo_walk/photo_byte_stream.h"

#include <cstdint>

namespace {

constexpr std::uint8_t startOfImage = 0xD8;
constexpr std::uint8_t endOfImage = 0xD9;
constexpr std::uint8_t startOfScan = 0xDA;

// The markers without a length: the restart markers RST0 to RST7, and TEM.
bool standsAlone(std::uint8_t code) {
    return code == 0x01 || (code >= 0xD0 && code <= 0xD7);
}

// The code of the next marker that begins a segment or ends the picture. What comes before it
// is passed over as a decoder passes over it: a scan's entropy-coded data with its stuffed
// FF 00 pairs and restart markers, fill bytes FF before a marker, and stray bytes between
// segments (libjpeg skips those with a warning, so such a file is still a picture).
std::uint8_t nextMarker(PhotoByteStream& stream) {
    for (;;) {
        stream.skipPast(0xFF);
        std::uint8_t code = stream.next();
        while (code == 0xFF)
            code = stream.next();
        if (code != 0x00 && !standsAlone(code))
            return code;
    }
}

} // namespace

bool walkJpeg(PhotoByteStream& stream) {
    stream.seek(2);
    bool scanned = false;
    for (;;) {
        const std::uint8_t code = nextMarker(stream);
        // An end before any scan ends no picture, and a second start marker is one no decoder
        // reads past: both are broken files.
        if (code == endOfImage)
            return scanned;
        if (code == startOfImage)
            return false;
        // The length counts its own two bytes.
        const int length = stream.nextBigEndian16();
        if (length < 2)
            return false;
        stream.skip(length - 2);
        scanned = scanned || code == startOfScan;
    }
}
