#pragma once
// Small UTF-8 helpers for the guards. They work on raw bytes because every
// guard must also judge input that is not valid text.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nuvra::text {

struct DecodedChar {
  char32_t cp;
  std::size_t len;  // bytes taken by the character
};

// The character starting at `pos`, or nullopt for an ill-formed sequence
// (overlong forms, surrogates and values above U+10FFFF are ill-formed).
std::optional<DecodedChar> decode_utf8_at(std::string_view s, std::size_t pos);

bool is_valid_utf8(std::string_view s);

// The Unicode White_Space property.
bool is_unicode_whitespace(char32_t cp);

// Skips Unicode white space from `pos`; stops at the first other character or
// at an ill-formed byte.
std::size_t skip_unicode_whitespace(std::string_view s, std::size_t pos);

// Removes Unicode white space from both ends. Reads only the white space and
// the character next to it at each end, whatever the length of the text.
std::string_view trim_unicode_whitespace(std::string_view s);

// Ill-formed sequences replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view s);

// Lower-cases ASCII letters only; every other byte is kept.
std::string ascii_lower(std::string_view s);

}  // namespace nuvra::text
