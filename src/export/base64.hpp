#pragma once
// Strict Base64 for pixel payloads and data URLs: the standard alphabet,
// canonical "=" padding, and no stray bits in the last symbol. Browsers'
// encoders always produce that form, so anything else is a broken payload.
#include <expected>
#include <string>
#include <string_view>

#include "export/pixel_buffer.hpp"

namespace nuvra {

// On failure the text describes what is wrong and where ("Invalid symbol 44, offset 0.").
std::expected<PixelBuffer, std::string> decode_base64_strict(std::string_view text);

// The Base64 part of a pixel payload: the text after the first comma when that
// comma is not the first character (a data-URL header is skipped unread),
// otherwise the whole text; Unicode white space trimmed at both ends.
std::string_view pixel_payload_text(std::string_view text);

// Unicode white space trimmed at both ends, without walking a multi-megabyte
// payload when its ends are plain ASCII.
std::string_view trim_payload_whitespace(std::string_view text);

}  // namespace nuvra
