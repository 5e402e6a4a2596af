#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// Base64 with padding (RFC 4648 section 4), as the result picture travels.
std::string base64Encode(std::span<const unsigned char> bytes);

// Base64url without padding (RFC 4648 section 5), for tokens that sit in headers.
std::string base64UrlEncode(std::span<const unsigned char> bytes);
