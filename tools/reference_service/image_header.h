#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

enum class ImageFormat { Png, Jpeg };

struct ImageHeader {
    ImageFormat format;
    std::uint32_t width;
    std::uint32_t height;
};

// The format and size that a PNG or JPEG file declares, read from its header without decoding
// it, so that a picture too large to decode safely can be refused first. Nothing for any other
// content, or a header cut short.
std::optional<ImageHeader> readImageHeader(std::string_view bytes);
