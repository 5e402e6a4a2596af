#include "image_header.h"

namespace {

std::uint32_t bigEndian(std::string_view bytes, std::size_t at, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::optional<ImageHeader> readPng(std::string_view bytes) {
    // Signature, then the IHDR chunk: length, type, width, height.
    constexpr std::string_view signature("\x89PNG\r\n\x1a\n", 8);
    if (bytes.size() < 24 || !bytes.starts_with(signature) || bytes.substr(12, 4) != "IHDR")
        return std::nullopt;
    return ImageHeader{ImageFormat::Png, bigEndian(bytes, 16, 4), bigEndian(bytes, 20, 4)};
}

bool isStartOfFrame(unsigned char marker) {
    // SOF0 to SOF15, less DHT (C4), JPG (C8) and DAC (CC), which share the range.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::optional<ImageHeader> readJpeg(std::string_view bytes) {
    if (bytes.size() < 4 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
        static_cast<unsigned char>(bytes[1]) != 0xD8) {
        return std::nullopt;
    }
    // Walk the marker segments up to the frame header, which holds the size.
    std::size_t at = 2;
    while (at + 1 < bytes.size()) {
        if (static_cast<unsigned char>(bytes[at]) != 0xFF)
            return std::nullopt;
        const auto marker = static_cast<unsigned char>(bytes[at + 1]);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        at += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // standalone markers carry no length
        if (marker == 0xD9 || marker == 0xDA || at + 2 > bytes.size())
            return std::nullopt; // image end or scan data before any frame header
        const std::uint32_t length = bigEndian(bytes, at, 2);
        if (length < 2)
            return std::nullopt;
        if (isStartOfFrame(marker)) {
            // Length, precision, height, width.
            if (length < 7 || at + 7 > bytes.size())
                return std::nullopt;
            return ImageHeader{ImageFormat::Jpeg, bigEndian(bytes, at + 5, 2),
                               bigEndian(bytes, at + 3, 2)};
        }
        at += length;
    }
    return std::nullopt;
}

} // namespace

std::optional<ImageHeader> readImageHeader(std::string_view bytes) {
    if (auto png = readPng(bytes))
        return png;
    return readJpeg(bytes);
}
