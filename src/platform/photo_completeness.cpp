#include "platform/photo_completeness.h"

#include "core/native_path.h"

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

// Cameras may pad a JPEG after its end marker; more padding than this is not looked through.
constexpr qint64 maxJpegPadding = 64 * 1024;
constexpr qint64 tailChunk = 4096;
// Bounds the walk over a JPEG's segment headers.
constexpr int maxJpegSegments = 1024;

// Ends the check early with a verdict: the file could not be read, or shrank while it was read
// (it is being written again).
struct Verdict {
    PhotoCompleteness value;
};

class Reader {
public:
    explicit Reader(QFile& file)
        : m_file(file) {}

    QByteArray read(qint64 offset, qint64 length) {
        QByteArray bytes(length, Qt::Uninitialized);
        if (!m_file.seek(offset))
            throw Verdict{PhotoCompleteness::Unreadable};
        const qint64 got = m_file.read(bytes.data(), length);
        if (got < 0)
            throw Verdict{PhotoCompleteness::Unreadable};
        if (got < length)
            throw Verdict{PhotoCompleteness::Incomplete};
        return bytes;
    }

private:
    QFile& m_file;
};

std::uint8_t byteAt(const QByteArray& bytes, qsizetype index) {
    return static_cast<std::uint8_t>(bytes.at(index));
}

std::uint32_t littleEndian32(const QByteArray& bytes, qsizetype index) {
    return std::uint32_t(byteAt(bytes, index)) | std::uint32_t(byteAt(bytes, index + 1)) << 8 |
           std::uint32_t(byteAt(bytes, index + 2)) << 16 |
           std::uint32_t(byteAt(bytes, index + 3)) << 24;
}

bool isJpegPadding(std::uint8_t byte) {
    return byte == 0x00 || byte == 0xFF;
}

// Where a JPEG's first scan begins (after its header), or where the walk gave up on a header
// it does not understand. The segments before the first scan carry their lengths, so a file
// that ends among them is not whole, even when it ends in FF D9 as the EXIF thumbnail does.
qint64 jpegScanStart(Reader& reader, qint64 size) {
    qint64 pos = 2;
    for (int step = 0; step < maxJpegSegments; ++step) {
        if (pos + 4 > size)
            throw Verdict{PhotoCompleteness::Incomplete};
        const QByteArray header = reader.read(pos, 4);
        if (byteAt(header, 0) != 0xFF)
            return pos;
        const std::uint8_t marker = byteAt(header, 1);
        if (marker == 0xFF) {
            // A fill byte before the marker.
            ++pos;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        const qint64 length = qint64(byteAt(header, 2)) << 8 | byteAt(header, 3);
        if (marker == 0xD8 || marker == 0xD9 || length < 2)
            return pos;
        pos += 2 + length;
        if (marker == 0xDA) {
            if (pos > size)
                throw Verdict{PhotoCompleteness::Incomplete};
            return pos;
        }
    }
    return pos;
}

PhotoCompleteness checkJpeg(Reader& reader, qint64 size) {
    const qint64 scanStart = jpegScanStart(reader, size);
    // The end marker, FF D9, must be the last thing in the file but for padding of zero and
    // 0xFF bytes. Scanning back over the padding stops at the first other byte, so an FF that
    // belongs to the padding is never taken for the marker's first byte.
    const qint64 lowest = std::max(scanStart, size - (maxJpegPadding + 2));
    qint64 end = size;
    while (end > lowest) {
        const qint64 from = std::max(lowest, end - tailChunk);
        const QByteArray chunk = reader.read(from, end - from);
        qsizetype i = chunk.size();
        while (i > 0 && isJpegPadding(byteAt(chunk, i - 1)))
            --i;
        if (i == 0) {
            end = from;
            continue;
        }
        if (byteAt(chunk, i - 1) != 0xD9)
            return PhotoCompleteness::Incomplete;
        const qint64 markerAt = from + i - 2;
        if (markerAt < scanStart)
            return PhotoCompleteness::Incomplete;
        const std::uint8_t before =
            i >= 2 ? byteAt(chunk, i - 2) : byteAt(reader.read(markerAt, 1), 0);
        return before == 0xFF ? PhotoCompleteness::Complete : PhotoCompleteness::Incomplete;
    }
    // Nothing but padding as far as we look.
    return PhotoCompleteness::Incomplete;
}

PhotoCompleteness checkPng(Reader& reader, qint64 size) {
    static const QByteArray iend("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
    if (size < 8 + iend.size())
        return PhotoCompleteness::Incomplete;
    return reader.read(size - iend.size(), iend.size()) == iend ? PhotoCompleteness::Complete
                                                                : PhotoCompleteness::Incomplete;
}

PhotoCompleteness checkGif(Reader& reader, qint64 size) {
    // The header and the logical screen descriptor come before the trailer.
    constexpr qint64 minimum = 6 + 7 + 1;
    if (size < minimum)
        return PhotoCompleteness::Incomplete;
    return byteAt(reader.read(size - 1, 1), 0) == 0x3B ? PhotoCompleteness::Complete
                                                       : PhotoCompleteness::Incomplete;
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
    Reader reader(file);
    const qint64 size = file.size();
    // A camera creates the file before it writes anything, so an empty one is a photo to come.
    // (One that stays empty is for the caller's patience to settle.)
    if (size == 0)
        return PhotoCompleteness::Incomplete;

    constexpr qint64 headSize = 32;
    const QByteArray head = reader.read(0, std::min(size, headSize));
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
        case Format::Jpeg:
            return checkJpeg(reader, size);
        case Format::Png:
            return checkPng(reader, size);
        case Format::Gif:
            return checkGif(reader, size);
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
    } catch (const Verdict& verdict) {
        return verdict.value;
    }
}
