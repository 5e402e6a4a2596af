/*
 * Encodes bytes as Base64 text with libsodium, padded in the original alphabet or unpadded in the
 * URL-safe one; one helper serves both.
 */
#include "encoding.h"

#include <sodium.h>

namespace {

std::string encode(std::span<const unsigned char> bytes, int variant) {
    // The length counts the encoder's terminating zero: three bytes give five here, then four
    // after the resize below.
    std::string text(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), variant);
    text.resize(text.size() - 1); // the encoder's terminating zero
    return text;
}

} // namespace

std::string base64Encode(std::span<const unsigned char> bytes) {
    return encode(bytes, sodium_base64_VARIANT_ORIGINAL);
}

std::string base64UrlEncode(std::span<const unsigned char> bytes) {
    return encode(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}
