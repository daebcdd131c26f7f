#pragma once
// Base64 with the standard alphabet of RFC 4648 and canonical '=' padding.
// The one decoder of the host: the asset store, the remote fetch and the
// export engine (whose pixel payloads reach hundreds of megabytes) all use it.
// Browsers' encoders always produce the canonical form, so anything else is a
// broken payload and is refused.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace nuvra {

// Appends the encoding of `bytes` to `out` (one allocation for the whole text).
void base64_encode_append(std::string& out, std::string_view bytes);

// The first fault of a text that is not a strict encoding. Faults are found
// in this order: a byte outside the alphabet before the padding (an '=' that
// stands where a symbol must is one), then a length that is not a multiple of
// four, then unused bits of the last symbol that are not zero (the text is
// not the one encoding of its bytes).
struct Base64Error {
  enum class Kind : uint8_t { Symbol, Length, LastSymbol };
  Kind kind;
  std::size_t offset = 0;  // Symbol, LastSymbol: where the byte stands
  uint8_t symbol = 0;      // Symbol, LastSymbol: the byte
  bool padded = false;     // Length: the text ends in '='
};

// "Invalid symbol 44, offset 0.", "Invalid input length." or
// "Invalid last symbol 82, offset 1.".
std::string describe(const Base64Error& error);

// The number of bytes `text` decodes to. Fails only for a length that no
// strict encoding has; the symbols themselves are judged while decoding.
std::expected<std::size_t, Base64Error> base64_decoded_size(std::string_view text);

// Decodes `text` straight into `out`, which must hold exactly
// base64_decoded_size(text) bytes (std::invalid_argument otherwise). After a
// failure the content of `out` is unspecified.
std::expected<void, Base64Error> base64_decode_into(std::string_view text, std::span<uint8_t> out);

// The same into a new string.
std::expected<std::string, Base64Error> base64_decode_strict(std::string_view text);

// The Base64 part of a payload the page sends, bare or as a data URL: the text
// after the first comma when that comma is not the first character (the
// header is skipped unread), otherwise the whole text; Unicode white space
// trimmed at both ends.
std::string_view base64_payload_text(std::string_view text);

}  // namespace nuvra
