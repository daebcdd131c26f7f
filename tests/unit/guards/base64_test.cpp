#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <vector>

#include "assets/base64.hpp"
#include "assets/commands.hpp"

using namespace nuvra;
using Kind = Base64Error::Kind;

namespace {

std::string encode(std::string_view bytes) {
  std::string s;
  base64_encode_append(s, bytes);
  return s;
}

}  // namespace

// Accepted exactly when the text is the one encoding of some bytes: every
// text of up to eight symbols over letters that probe each rule (values with
// and without low bits set, '+' '/', padding, URL-safe and other bytes).
TEST(Base64Decoder, AcceptsExactlyTheCanonicalEncodings) {
  // Of one or two bytes, enumerated; of three, any four symbols of the alphabet.
  std::set<std::string> short_ones{""};
  for (int a = 0; a < 256; ++a) {
    short_ones.insert(encode(std::string(1, char(a))));
    for (int b = 0; b < 256; ++b) short_ones.insert(encode(std::string{char(a), char(b)}));
  }
  const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  auto canonical = [&](const std::string& t) {
    return short_ones.contains(t) || (t.size() == 4 && t.find_first_not_of(alphabet) == std::string::npos);
  };
  const std::string letters = "AQgh+/=-_ \xff";
  std::vector<std::string> texts{""};
  std::size_t accepted = 0;
  for (int len = 1; len <= 4; ++len) {
    std::vector<std::string> longer;
    for (const auto& t : texts)
      for (char c : letters) longer.push_back(t + c);
    texts = std::move(longer);
    for (const auto& t : texts) {
      // The four-symbol encodings of one or two bytes, behind a full quantum.
      for (const std::string& text : {t, "Zm9v" + t}) {
        auto r = base64_decode_strict(text);
        const bool want = canonical(t);
        ASSERT_EQ(r.has_value(), want) << text << (r ? "" : ": " + describe(r.error()));
        if (!r) continue;
        ++accepted;
        EXPECT_EQ(encode(*r), text);
        EXPECT_EQ(base64_decoded_size(text), r->size()) << text;
      }
    }
  }
  EXPECT_GT(accepted, 100u);  // the letters do reach the accepting side
}

TEST(Base64Decoder, FirstFaultAndItsDescriptions) {
  const struct {
    std::string text;
    Kind kind;
    std::size_t offset;
    const char* text_of_decoder;  // describe(): export and everything new
    const char* text_of_store;    // the asset store's older wording
  } cases[] = {
      {"QQ=", Kind::Length, 0, "Invalid input length.", "Invalid padding"},
      {"=", Kind::Length, 0, "Invalid input length.", "Invalid padding"},
      {"QUJDQ", Kind::Length, 0, "Invalid input length.", "Invalid input length"},
      {"Q===", Kind::Symbol, 1, "Invalid symbol 61, offset 1.", "Invalid padding"},
      {"QQ==QUJD", Kind::Symbol, 2, "Invalid symbol 61, offset 2.", "Invalid padding"},
      {"QQ=A", Kind::Symbol, 2, "Invalid symbol 61, offset 2.", "Invalid padding"},
      // A bad symbol is reported before a wrong length and before stray bits.
      {"Q\xffJ", Kind::Symbol, 1, "Invalid symbol 255, offset 1.", "Invalid symbol 255, offset 1."},
      {"Q\tR=", Kind::Symbol, 1, "Invalid symbol 9, offset 1.", "Invalid symbol 9, offset 1."},
      {std::string("QU\0D", 4), Kind::Symbol, 2, "Invalid symbol 0, offset 2.", "Invalid symbol 0, offset 2."},
      {"QUJDQR==", Kind::LastSymbol, 5, "Invalid last symbol 82, offset 5.", "Invalid last symbol 82, offset 5."},
      {"QUJ=", Kind::LastSymbol, 2, "Invalid last symbol 74, offset 2.", "Invalid last symbol 74, offset 2."},
  };
  for (const auto& c : cases) {
    auto r = base64_decode_strict(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind, c.kind) << c.text;
    if (c.kind != Kind::Length) {
      EXPECT_EQ(r.error().offset, c.offset) << c.text;
    }
    EXPECT_EQ(describe(r.error()), c.text_of_decoder) << c.text;
    EXPECT_EQ(describe_store_payload_fault(r.error()), c.text_of_store) << c.text;
  }
}

TEST(Base64Decoder, DecodesIntoTheCallersBuffer) {
  const std::pair<std::string, std::string> cases[] = {{"", ""}, {"QQ==", "A"}, {"QUI=", "AB"}, {"QUJD", "ABC"},
                                                       {"QUJDRA==", "ABCD"}};
  for (const auto& [text, bytes] : cases) {
    auto size = base64_decoded_size(text);
    ASSERT_TRUE(size) << text;
    ASSERT_EQ(*size, bytes.size()) << text;
    // Guard bytes on both sides: the decoder writes exactly its span.
    std::vector<uint8_t> buf(*size + 2, 0xEE);
    ASSERT_TRUE(base64_decode_into(text, std::span(buf).subspan(1, *size))) << text;
    EXPECT_EQ(std::string(buf.begin() + 1, buf.end() - 1), bytes) << text;
    EXPECT_EQ(buf.front(), 0xEE);
    EXPECT_EQ(buf.back(), 0xEE);
  }
  std::vector<uint8_t> wrong(2);
  EXPECT_THROW((void)base64_decode_into("QUJD", wrong), std::invalid_argument);
  // A length fault is an answer, not a misuse, whatever the buffer.
  auto r = base64_decode_into("QUJ", wrong);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::Length);
}
