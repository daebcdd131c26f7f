#include "assets/base64.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <optional>
#include <stdexcept>

#include "security/text_scan.hpp"

namespace nuvra {

void base64_encode_append(std::string& out, std::string_view bytes) {
  const std::size_t start = out.size();
  const std::size_t encoded = 4 * ((bytes.size() + 2) / 3);
  out.resize(start + encoded + 1);  // EVP_EncodeBlock writes a closing NUL
  auto* dst = reinterpret_cast<unsigned char*>(out.data() + start);
  const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
  // EVP_EncodeBlock takes an int length; encode in large slices.
  constexpr std::size_t kSlice = 3u * (1u << 28);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t n = std::min(kSlice, bytes.size() - done);
    dst += EVP_EncodeBlock(dst, src + done, static_cast<int>(n));
    done += n;
  }
  out.resize(start + encoded);
}

namespace {

// Every byte outside the alphabet maps to a value with the top bits set, so
// one OR over a whole run of symbols tells whether any of them was bad.
constexpr uint8_t kBad = 0xFF;

constexpr std::array<uint8_t, 256> make_table() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kBad;
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) t[static_cast<uint8_t>(alphabet[i])] = static_cast<uint8_t>(i);
  return t;
}
constexpr auto kTable = make_table();

// Symbols before the padding: at most two '=' at the very end.
std::size_t body_length(std::string_view text) {
  std::size_t body = text.size();
  while (body > 0 && text[body - 1] == '=' && text.size() - body < 2) --body;
  return body;
}

Base64Error at(Base64Error::Kind kind, std::string_view text, std::size_t offset) {
  return {.kind = kind, .offset = offset, .symbol = static_cast<uint8_t>(text[offset])};
}

// Looked for only once decoding has failed, so the fast path reads the text once.
std::optional<Base64Error> first_bad_symbol(std::string_view text) {
  const std::size_t body = body_length(text);
  for (std::size_t i = 0; i < body; ++i)
    if (kTable[static_cast<uint8_t>(text[i])] == kBad) return at(Base64Error::Kind::Symbol, text, i);
  return std::nullopt;
}

}  // namespace

std::string describe(const Base64Error& error) {
  switch (error.kind) {
    case Base64Error::Kind::Symbol:
      return fmt::format("Invalid symbol {}, offset {}.", unsigned{error.symbol}, error.offset);
    case Base64Error::Kind::LastSymbol:
      return fmt::format("Invalid last symbol {}, offset {}.", unsigned{error.symbol}, error.offset);
    case Base64Error::Kind::Length:
      break;
  }
  return "Invalid input length.";
}

std::expected<std::size_t, Base64Error> base64_decoded_size(std::string_view text) {
  if (text.size() % 4 != 0) {
    // A bad symbol is the more telling fault; it is reported first.
    if (auto bad = first_bad_symbol(text)) return std::unexpected(*bad);
    return std::unexpected(Base64Error{.kind = Base64Error::Kind::Length, .padded = text.ends_with('=')});
  }
  // With the length a multiple of four, one or two trailing '=' leave exactly
  // three or two symbols in the last quantum: the padding is canonical.
  const std::size_t body = body_length(text);
  const std::size_t tail = body % 4;  // 0, 2 or 3
  return body / 4 * 3 + (tail ? tail - 1 : 0);
}

std::expected<void, Base64Error> base64_decode_into(std::string_view text, std::span<uint8_t> out) {
  auto size = base64_decoded_size(text);
  if (!size) return std::unexpected(size.error());
  if (out.size() != *size) throw std::invalid_argument("base64_decode_into: output size differs from the decoded size");

  const std::size_t body = body_length(text);
  const std::size_t full = body / 4;
  const std::size_t tail = body % 4;
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  uint8_t* o = out.data();
  uint8_t invalid = 0;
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
  if (invalid & 0xC0) return std::unexpected(*first_bad_symbol(text));
  // Bits left over after the last whole byte must be zero, so that every
  // byte sequence has exactly one encoding.
  if (tail == 2) {
    if (b & 0x0F) return std::unexpected(at(Base64Error::Kind::LastSymbol, text, full * 4 + 1));
    o[0] = static_cast<uint8_t>(a << 2 | b >> 4);
  } else if (tail == 3) {
    if (c & 0x03) return std::unexpected(at(Base64Error::Kind::LastSymbol, text, full * 4 + 2));
    o[0] = static_cast<uint8_t>(a << 2 | b >> 4);
    o[1] = static_cast<uint8_t>(b << 4 | c >> 2);
  }
  return {};
}

std::expected<std::string, Base64Error> base64_decode_strict(std::string_view text) {
  auto size = base64_decoded_size(text);
  if (!size) return std::unexpected(size.error());
  std::string out;
  std::expected<void, Base64Error> decoded;
  // Written in place: no zero fill before the decoder overwrites every byte.
  // GCC 12's library hands the callback the capacity rather than the size
  // asked for, so the size is taken from here.
  out.resize_and_overwrite(*size, [&](char* p, std::size_t) {
    decoded = base64_decode_into(text, {reinterpret_cast<uint8_t*>(p), *size});
    return decoded ? *size : 0;
  });
  if (!decoded) return std::unexpected(decoded.error());
  return out;
}

std::string_view base64_payload_text(std::string_view text) {
  const std::size_t comma = text.find(',');
  if (comma != std::string_view::npos && comma != 0) text.remove_prefix(comma + 1);
  return text::trim_unicode_whitespace(text);
}

}  // namespace nuvra
