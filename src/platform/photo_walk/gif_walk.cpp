#include "platform/photo_walk/gif_walk.h"

#include "platform/photo_walk/photo_byte_stream.h"

#include <cstdint>

namespace {

constexpr std::uint8_t extensionIntroducer = 0x21;
constexpr std::uint8_t imageSeparator = 0x2C;
constexpr std::uint8_t trailer = 0x3B;

// A colour table follows a descriptor when the top bit of its packed field says so; the low
// three bits give its size.
void skipColourTable(PhotoByteStream& stream, std::uint8_t packed) {
    if (packed & 0x80)
        stream.skip(3 << ((packed & 0x07) + 1));
}

// Data sub-blocks: each a size byte and that many bytes, up to an empty one.
void skipSubBlocks(PhotoByteStream& stream) {
    while (const std::uint8_t size = stream.next())
        stream.skip(size);
}

} // namespace

bool walkGif(PhotoByteStream& stream) {
    // The header, then the logical screen descriptor: width and height, the packed field, the
    // background colour and the aspect ratio.
    stream.seek(6 + 4);
    const std::uint8_t screen = stream.next();
    stream.skip(2);
    skipColourTable(stream, screen);
    for (;;) {
        switch (stream.next()) {
        case extensionIntroducer:
            // The label, then the sub-blocks.
            stream.skip(1);
            skipSubBlocks(stream);
            break;
        case imageSeparator: {
            // Position and size, then the packed field.
            stream.skip(8);
            const std::uint8_t image = stream.next();
            skipColourTable(stream, image);
            // The LZW minimum code size, then the data.
            stream.skip(1);
            skipSubBlocks(stream);
            break;
        }
        case trailer:
            return true;
        default:
            // A broken file.
            return false;
        }
    }
}
