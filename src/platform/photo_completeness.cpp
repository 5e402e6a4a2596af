#include "platform/photo_completeness.h"

#include "core/native_path.h"
#include "platform/photo_walk/gif_walk.h"
#include "platform/photo_walk/jpeg_walk.h"
#include "platform/photo_walk/photo_byte_stream.h"
#include "platform/photo_walk/png_walk.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

enum class Format { Jpeg, Png, Gif, Riff, Bmp };

struct Signature {
    Format format;
    QByteArrayView magic;
    // How many bytes the format needs before it can be told apart from other content.
    qint64 headerSize;
};

// A BMP is only taken for one when its info header has one of the known sizes too: "BM" alone
// also starts ordinary text ("BMW ..."), which would otherwise wait for ever.
constexpr qint64 bmpHeaderSize = 18;
constexpr std::array bmpInfoHeaderSizes{12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u};

constexpr std::array<Signature, 6> signatures{{
    {Format::Jpeg, QByteArrayView("\xFF\xD8\xFF", 3), 3},
    {Format::Png, QByteArrayView("\x89PNG\r\n\x1A\n", 8), 8},
    {Format::Gif, QByteArrayView("GIF87a", 6), 6},
    {Format::Gif, QByteArrayView("GIF89a", 6), 6},
    // The size field follows the magic.
    {Format::Riff, QByteArrayView("RIFF", 4), 8},
    {Format::Bmp, QByteArrayView("BM", 2), bmpHeaderSize},
}};

std::uint8_t byteAt(const QByteArray& bytes, qsizetype index) {
    return static_cast<std::uint8_t>(bytes.at(index));
}

std::uint32_t littleEndian32(const QByteArray& bytes, qsizetype index) {
    return std::uint32_t(byteAt(bytes, index)) | std::uint32_t(byteAt(bytes, index + 1)) << 8 |
           std::uint32_t(byteAt(bytes, index + 2)) << 16 |
           std::uint32_t(byteAt(bytes, index + 3)) << 24;
}

PhotoCompleteness checkRiff(const QByteArray& head, qint64 size) {
    // The size covers what follows the first eight bytes; an odd one may be followed by a pad
    // byte. A longer file is taken as whole: bytes past the declared end are left over from
    // something else, not a photo still being written, and waiting would never end.
    const qint64 declared = qint64(littleEndian32(head, 4)) + 8;
    return size >= declared ? PhotoCompleteness::Complete : PhotoCompleteness::Incomplete;
}

PhotoCompleteness checkBmp(const QByteArray& head, qint64 size) {
    // The file header and the smallest info header.
    constexpr qint64 minimum = 14 + 12;
    if (size < minimum)
        return PhotoCompleteness::Incomplete;
    // A longer file than declared is whole, as for RIFF; some writers also leave the size 0.
    const qint64 declared = littleEndian32(head, 2);
    return size >= declared ? PhotoCompleteness::Complete : PhotoCompleteness::Incomplete;
}

bool isBmpHeader(const QByteArray& head) {
    const std::uint32_t infoSize = littleEndian32(head, 14);
    return std::find(bmpInfoHeaderSizes.begin(), bmpInfoHeaderSizes.end(), infoSize) !=
           bmpInfoHeaderSizes.end();
}

PhotoCompleteness check(QFile& file) {
    const qint64 size = file.size();
    // A camera creates the file before it writes anything, so an empty one is a photo to come.
    // (One that stays empty is for the caller's patience to settle.)
    if (size == 0)
        return PhotoCompleteness::Incomplete;

    PhotoByteStream stream(file, size);
    constexpr qint64 headSize = 32;
    const QByteArray head = stream.take(std::min(size, headSize));
    for (const Signature& signature : signatures) {
        if (head.size() < signature.headerSize) {
            // Too short to tell yet, but it starts like this format: it may be one in the
            // making.
            const QByteArrayView start =
                QByteArrayView(head).first(std::min(head.size(), signature.magic.size()));
            if (signature.magic.startsWith(start))
                return PhotoCompleteness::Incomplete;
            continue;
        }
        if (!head.startsWith(signature.magic))
            continue;
        switch (signature.format) {
        // A file that breaks its format is left Incomplete (see the header).
        case Format::Jpeg:
            return walkJpeg(stream) ? PhotoCompleteness::Complete : PhotoCompleteness::Incomplete;
        case Format::Png:
            return walkPng(stream) ? PhotoCompleteness::Complete : PhotoCompleteness::Incomplete;
        case Format::Gif:
            return walkGif(stream) ? PhotoCompleteness::Complete : PhotoCompleteness::Incomplete;
        case Format::Riff:
            return checkRiff(head, size);
        case Format::Bmp:
            if (isBmpHeader(head))
                return checkBmp(head, size);
            break;
        }
    }
    return PhotoCompleteness::NotSelfDelimiting;
}

} // namespace

PhotoCompleteness checkPhotoCompleteness(const QString& path) {
    const NativePath::OpenedFile opened = NativePath::openForReading(path, QIODevice::ReadOnly);
    if (!opened.file)
        return PhotoCompleteness::Unreadable;
    try {
        return check(*opened.file);
    } catch (const PhotoByteStream::RanOut&) {
        // Its end is not there (yet), or it shrank while it was read: it is being written.
        return PhotoCompleteness::Incomplete;
    } catch (const PhotoByteStream::ReadFailed&) {
        return PhotoCompleteness::Unreadable;
    }
}
