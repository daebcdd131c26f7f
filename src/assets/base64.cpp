#include "assets/base64.hpp"

#include <openssl/evp.h>

#include <array>
#include <fmt/format.h>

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

constexpr std::array<int8_t, 256> make_table() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr auto kDecode = make_table();

std::string describe_symbol(unsigned char c, std::size_t offset) {
  return fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned>(c), offset);
}

}  // namespace

std::expected<std::string, std::string> base64_decode_strict(std::string_view text) {
  std::size_t pad = 0;
  if (!text.empty() && text.back() == '=') ++pad;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++pad;
  const std::size_t body = text.size() - pad;

  // Report the first symbol outside the alphabet, wherever it stands.
  for (std::size_t i = 0; i < body; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (kDecode[c] < 0) {
      if (c == '=') return std::unexpected("Invalid padding");
      return std::unexpected(describe_symbol(c, i));
    }
  }
  if (text.size() % 4 != 0) {
    if (pad > 0) return std::unexpected(std::string("Invalid padding"));
    return std::unexpected(std::string("Invalid input length"));
  }

  std::string out;
  out.reserve(body / 4 * 3 + 2);
  uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < body; ++i) {
    acc = (acc << 6) | static_cast<uint32_t>(kDecode[static_cast<unsigned char>(text[i])]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // Bits left over after the last whole byte must be zero, so that every
  // byte sequence has exactly one encoding.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0)
    return std::unexpected(fmt::format("Invalid last symbol {}, offset {}.",
                                       static_cast<unsigned>(static_cast<unsigned char>(text[body - 1])), body - 1));
  return out;
}

}  // namespace nuvra
