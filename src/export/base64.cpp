#include "export/base64.hpp"

#include <array>
#include <cstdint>
#include <fmt/format.h>

#include "security/text_scan.hpp"

namespace nuvra {

namespace {

constexpr uint8_t kBad = 0xFF;

constexpr std::array<uint8_t, 256> make_table() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kBad;
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) t[static_cast<uint8_t>(alphabet[i])] = static_cast<uint8_t>(i);
  return t;
}
constexpr auto kTable = make_table();

std::string symbol_error(const char* what, std::string_view text, std::size_t offset) {
  return fmt::format("{} {}, offset {}.", what, static_cast<unsigned>(static_cast<uint8_t>(text[offset])), offset);
}

}  // namespace

std::string_view trim_payload_whitespace(std::string_view text) {
  auto ascii_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && ascii_space(text.back())) text.remove_suffix(1);
  // Both ends now plain ASCII that is not white space: nothing more to trim.
  // Otherwise an end may be a multi-byte space (no-break, ideographic...).
  auto plain = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
  if (text.empty() || (plain(text.front()) && plain(text.back()))) return text;
  return text::trim_unicode_whitespace(text);
}

std::string_view pixel_payload_text(std::string_view text) {
  auto comma = text.find(',');
  if (comma != std::string_view::npos && comma != 0) text.remove_prefix(comma + 1);
  return trim_payload_whitespace(text);
}

std::expected<PixelBuffer, std::string> decode_base64_strict(std::string_view text) {
  const std::size_t n = text.size();
  // Symbols before any padding (at most two "=" at the very end).
  std::size_t body = n;
  while (body > 0 && text[body - 1] == '=' && n - body < 2) --body;
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  // Named only once decoding has failed, so the fast path reads the text once.
  auto first_bad_symbol = [text, body]() -> std::string {
    for (std::size_t i = 0; i < body; ++i)
      if (kTable[static_cast<uint8_t>(text[i])] >= 64) return symbol_error("Invalid symbol", text, i);
    return {};
  };
  // With the length a multiple of four, one or two trailing "=" leave exactly
  // three or two symbols in the last quantum: the padding is canonical.
  if (n % 4 != 0) {
    std::string bad = first_bad_symbol();
    return std::unexpected(bad.empty() ? std::string("Invalid input length.") : bad);
  }

  const std::size_t full = body / 4;
  const std::size_t tail = body % 4;  // 0, 2 or 3 symbols in a padded last quantum
  PixelBuffer out = PixelBuffer::uninitialized(full * 3 + (tail ? tail - 1 : 0));
  uint8_t* o = out.data();
  uint8_t invalid = 0;  // collects the table's marker bits of every symbol
  for (std::size_t q = 0; q < full; ++q, in += 4, o += 3) {
    const uint8_t a = kTable[in[0]], b = kTable[in[1]], c = kTable[in[2]], d = kTable[in[3]];
    invalid |= a | b | c | d;
    const uint32_t v = uint32_t{a} << 18 | uint32_t{b} << 12 | uint32_t{c} << 6 | d;
    o[0] = static_cast<uint8_t>(v >> 16);
    o[1] = static_cast<uint8_t>(v >> 8);
    o[2] = static_cast<uint8_t>(v);
  }
  uint8_t a = 0, b = 0, c = 0;
  if (tail >= 2) a = kTable[in[0]], b = kTable[in[1]];
  if (tail == 3) c = kTable[in[2]];
  invalid |= a | b | c;
  if (invalid & 0xC0) return std::unexpected(first_bad_symbol());
  if (tail == 2) {
    if (b & 0x0F) return std::unexpected(symbol_error("Invalid last symbol", text, full * 4 + 1));
    o[0] = static_cast<uint8_t>(a << 2 | b >> 4);
  } else if (tail == 3) {
    if (c & 0x03) return std::unexpected(symbol_error("Invalid last symbol", text, full * 4 + 2));
    o[0] = static_cast<uint8_t>(a << 2 | b >> 4);
    o[1] = static_cast<uint8_t>(b << 4 | c >> 2);
  }
  return out;
}

}  // namespace nuvra
