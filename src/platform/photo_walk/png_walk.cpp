#include "platform/photo_walk/png_walk.h"

#include "platform/photo_walk/photo_byte_stream.h"

#include <cstdint>

namespace {

constexpr qint64 signatureSize = 8;
// The format's limit on a chunk's length.
constexpr std::uint32_t maxLength = 0x7FFFFFFF;
constexpr std::uint32_t iendType = 0x49454E44;
// IEND carries no data, so its CRC (over the type alone) is always this.
constexpr std::uint32_t iendCrc = 0xAE426082;

} // namespace

bool walkPng(PhotoByteStream& stream) {
    stream.seek(signatureSize);
    for (;;) {
        const std::uint32_t length = stream.nextBigEndian32();
        const std::uint32_t type = stream.nextBigEndian32();
        // A longer chunk is a broken file, not one still being written. It counts as broken
        // like the others, which the check leaves Incomplete for the queue to give up after its
        // limit, rather than as a file that cannot tell its end, which would be sent at once.
        if (length > maxLength)
            return false;
        if (type == iendType)
            return length == 0 && stream.nextBigEndian32() == iendCrc;
        // The data and the CRC.
        stream.skip(qint64(length) + 4);
    }
}
