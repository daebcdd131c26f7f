#include "security/text_scan.hpp"

namespace nuvra::text {

std::optional<DecodedChar> decode_utf8_at(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return DecodedChar{b0, 1};
  std::size_t len;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (s.size() - pos < len) return std::nullopt;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return DecodedChar{cp, len};
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    // ASCII runs are the common case.
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    auto c = decode_utf8_at(s, i);
    if (!c) return false;
    i += c->len;
  }
  return true;
}

bool is_unicode_whitespace(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::size_t skip_unicode_whitespace(std::string_view s, std::size_t pos) {
  while (pos < s.size()) {
    auto c = decode_utf8_at(s, pos);
    if (!c || !is_unicode_whitespace(c->cp)) break;
    pos += c->len;
  }
  return pos;
}

std::string_view trim_unicode_whitespace(std::string_view s) {
  const std::size_t begin = skip_unicode_whitespace(s, 0);
  // From the back, so that a payload of megabytes costs only its ends. A
  // character decoded backwards is the one a forward walk would find: a lead
  // byte is never taken as part of another character, so every lead byte
  // after `begin` starts a character (or an ill-formed byte, which is not
  // white space) in the forward walk too.
  std::size_t end = s.size();
  while (end > begin) {
    const auto last = static_cast<unsigned char>(s[end - 1]);
    std::size_t start = end - 1;
    if (last >= 0x80) {
      // The lead byte of a character of two to four bytes that ends here.
      while (start > begin && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    }
    auto c = decode_utf8_at(s, start);
    if (!c || start + c->len != end || !is_unicode_whitespace(c->cp)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::string to_utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto c = decode_utf8_at(s, i);
    if (c) {
      out.append(s.substr(i, c->len));
      i += c->len;
    } else {
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

}  // namespace nuvra::text
