#pragma once
// Base64 with the standard alphabet of RFC 4648 and '=' padding.
#include <string>
#include <string_view>

#include "core/app_error.hpp"

namespace nuvra {

// Appends the encoding of `bytes` to `out` (one allocation for the whole text).
void base64_encode_append(std::string& out, std::string_view bytes);

// Strict decode: every character must be in the alphabet, padding only at the
// end and only as needed, unused trailing bits zero. The error is the
// decoder's description of the first fault.
std::expected<std::string, std::string> base64_decode_strict(std::string_view text);

}  // namespace nuvra
