/*
 * Checks how export requests are validated and decoded before encoding: picture dimensions, format
 * names, background colours, quality and the base64 pixel payload. Most tests run a table of
 * inputs through one function and compare either the value or the exact error text, so rewording a
 * message breaks them. The last test instead has OpenSSL encode a larger payload and expects the
 * decoder to give back the same bytes.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>

#include "export/export_params.hpp"
#include "export/session.hpp"

using namespace nuvra;

TEST(ExportDimensions, LimitsAndTheirTexts) {
  // The rows fix the order of the checks: zero, then side, then total. Once both sides are at most
  // 16384 the product is at most 2^28, so the total is only computed for values that cannot
  // overflow 32 bits if that order is kept.
  const struct {
    uint32_t w, h;
    const char* error;  // "" when accepted
  } cases[] = {
      {1, 1, ""},
      {16384, 4096, ""},  // exactly 67,108,864 pixels
      {8192, 8192, ""},
      {4096, 16384, ""},
      {0, 10, "Export error: Width and height must be greater than zero"},
      {10, 0, "Export error: Width and height must be greater than zero"},
      {0, 99999, "Export error: Width and height must be greater than zero"},  // zero is checked before the side limit
      {16385, 1, "Export error: Dimension exceeds limit: 16385x1 (maximum allowed side is 16384px)"},
      {1, 16385, "Export error: Dimension exceeds limit: 1x16385 (maximum allowed side is 16384px)"},
      {9000, 9000, "Export error: Total pixels exceed limit: 81000000px (maximum allowed is 67108864px)"},
      {16384, 4097, "Export error: Total pixels exceed limit: 67125248px (maximum allowed is 67108864px)"},
      {16384, 16384, "Export error: Total pixels exceed limit: 268435456px (maximum allowed is 67108864px)"},
      {4294967295u, 4294967295u,
       "Export error: Dimension exceeds limit: 4294967295x4294967295 (maximum allowed side is 16384px)"},
  };
  for (const auto& c : cases) {
    auto r = validate_export_dimensions(c.w, c.h);
    // Success becomes an empty text, so accepted and rejected rows share one comparison.
    EXPECT_EQ(r ? "" : r.error().to_string(), c.error) << c.w << "x" << c.h;
  }
}

TEST(ExportFormat, NamesAreCaseInsensitiveButNotTrimmed) {
  const struct {
    const char* text;
    std::optional<ExportFormat> format;
    // The canonical name, not the input: "jpeg" and "jpg" parse to the same value, which is named
    // "jpg".
    const char* name;
  } cases[] = {
      {"png", ExportFormat::Png, "png"},    {"PNG", ExportFormat::Png, "png"},   {"jpg", ExportFormat::Jpeg, "jpg"},
      {"Jpeg", ExportFormat::Jpeg, "jpg"},  {"JPEG", ExportFormat::Jpeg, "jpg"}, {"webp", ExportFormat::Webp, "webp"},
      {"GiF", ExportFormat::Gif, "gif"},    {" png", std::nullopt, ""},          {"png ", std::nullopt, ""},
      {"tiff", std::nullopt, ""},           {"", std::nullopt, ""},              {"jpe", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto r = parse_export_format(c.text);
    // Fatal on a mismatch, because the branch below dereferences the expected format whenever
    // parsing succeeded.
    ASSERT_EQ(r.has_value(), c.format.has_value()) << '"' << c.text << '"';
    if (r) {
      EXPECT_EQ(*r, *c.format);
      EXPECT_EQ(export_format_name(*r), c.name);
    } else {
      // The message repeats the input unchanged, with its spaces and letter case.
      EXPECT_EQ(r.error().to_string(), std::string("Export error: Unsupported export format: ") + c.text);
    }
  }
}

TEST(ExportBackground, ParsingWithFallbacks) {
  // After the leading '#' signs, anything but six or eight bytes gives the whole default colour.
  // With the right length each pair is read by itself and falls back to its own channel of 0F1117.
  // In the last row the pairs are f C3, A9 0 and 00, so only blue is read. That literal is split
  // in two because the hex escape would otherwise swallow the zeros after it.
  const struct {
    std::optional<const char*> text;
    // Used when the text has no alpha pair, when that pair is unreadable, and when the whole
    // colour falls back.
    uint8_t default_alpha;
    Rgba want;
  } cases[] = {
      {std::nullopt, 255, {0x0F, 0x11, 0x17, 255}},
      {std::nullopt, 0, {0x0F, 0x11, 0x17, 0}},
      {"#ff0000", 255, {255, 0, 0, 255}},
      {"#ff0000", 0, {255, 0, 0, 0}},  // six digits stay transparent for the formats with alpha
      {"##ff0000", 0, {255, 0, 0, 0}},  // every leading '#' goes
      {"ff0000", 255, {255, 0, 0, 255}},
      {"#ff000080", 0, {255, 0, 0, 128}},
      {"#FFaa00Cc", 0, {255, 0xAA, 0, 0xCC}},
      {"#12345", 255, {0x0F, 0x11, 0x17, 255}},  // five digits
      {"#1234567", 0, {0x0F, 0x11, 0x17, 0}},
      {"", 255, {0x0F, 0x11, 0x17, 255}},
      {"#zz0000", 255, {0x0F, 0, 0, 255}},  // only the unreadable pair falls back
      {"#00zz00", 0, {0, 0x11, 0, 0}},
      {"#0000zz", 0, {0, 0, 0x17, 0}},
      {"#ffffffzz", 0, {255, 255, 255, 0}},  // unreadable alpha gives the default alpha
      {"#ffffffzz", 255, {255, 255, 255, 255}},
      {"#+f+0+a", 0, {15, 0, 10, 0}},  // a sign and one digit reads as that digit
      {"#-f0000", 0, {0x0F, 0, 0, 0}},
      {"#\xc3\xa9\xc3\xa9\xc3\xa9", 0, {0x0F, 0x11, 0x17, 0}},  // six bytes that are not hex digits
      {"#f\xc3\xa9" "000", 0, {0x0F, 0x11, 0, 0}},  // a pair that splits a character only fails that pair
  };
  for (const auto& c : cases) {
    auto text = c.text ? std::optional<std::string_view>(*c.text) : std::nullopt;
    Rgba got = parse_background_color(text, c.default_alpha);
    EXPECT_EQ(got, c.want) << (c.text ? *c.text : "(absent)") << " alpha " << int(c.default_alpha) << " got "
                           << int(got.r) << "," << int(got.g) << "," << int(got.b) << "," << int(got.a);
  }
  // JPEG stores no alpha, so its default background is opaque, while the other formats default to
  // a transparent one.
  EXPECT_EQ(default_background_alpha(ExportFormat::Jpeg), 255);
  for (auto f : {ExportFormat::Png, ExportFormat::Webp, ExportFormat::Gif}) EXPECT_EQ(default_background_alpha(f), 0);
}

TEST(ExportQuality, Normalised) {
  // Absent means 90, and everything else is clamped to 1 through 100, so 0 becomes 1 and 255
  // becomes 100.
  const std::pair<std::optional<uint8_t>, uint8_t> cases[] = {
      {std::nullopt, 90}, {0, 1}, {1, 1}, {55, 55}, {100, 100}, {101, 100}, {255, 100}};
  // The -1 in the message stands for an absent value, which no uint8_t can be mistaken for.
  for (auto [in, want] : cases) EXPECT_EQ(normalize_quality(in), want) << (in ? int(*in) : -1);
}

TEST(PixelPayload, DecodingRules) {
  using namespace std::string_view_literals;
  const struct {
    // Text up to a comma is dropped as a prefix, but a comma in first place is not, so ",AAAA"
    // fails on the comma itself. White space around the payload goes, while a space inside it is
    // an error.
    const char* text;
    // The sv suffix keeps the zero bytes: built from a plain literal, the view would end at the
    // first one and be empty. An empty view still means success, with no bytes decoded.
    std::optional<std::string_view> bytes;  // nullopt when decoding fails
    // Symbols are given as decimal byte values and offsets count from zero. "QR==" fails although
    // each character is valid: R is 17, binary 010001, and its low four bits, which belong to no
    // output byte, must be zero.
    const char* error;
  } cases[] = {
      {"AAAA", "\0\0\0"sv, ""},
      {"data:application/octet-stream;base64,AAAA", "\0\0\0"sv, ""},
      {"anything before,QUJD", "ABC", ""},
      {"  QUJD\r\n", "ABC", ""},
      {"x, QUJD \t", "ABC", ""},
      {"\xc2\xa0QUJD\xe3\x80\x80", "ABC", ""},  // no-break and ideographic spaces are white space too
      {"QQ==", "A", ""},
      {"QUI=", "AB", ""},
      {"", "", ""},
      {"data:,", "", ""},
      {",AAAA", std::nullopt, "Export error: Base64 decode error: Invalid symbol 44, offset 0."},
      {"QUJ", std::nullopt, "Export error: Base64 decode error: Invalid input length."},
      {"QQ", std::nullopt, "Export error: Base64 decode error: Invalid input length."},  // padding is required
      {"QQ=", std::nullopt, "Export error: Base64 decode error: Invalid input length."},
      {"Q===", std::nullopt, "Export error: Base64 decode error: Invalid symbol 61, offset 1."},
      {"QQ==QUJD", std::nullopt, "Export error: Base64 decode error: Invalid symbol 61, offset 2."},
      {"QR==", std::nullopt, "Export error: Base64 decode error: Invalid last symbol 82, offset 1."},
      {"QUJ=", std::nullopt, "Export error: Base64 decode error: Invalid last symbol 74, offset 2."},
      {"QU JD", std::nullopt, "Export error: Base64 decode error: Invalid symbol 32, offset 2."},
      {"QUJD-_==", std::nullopt, "Export error: Base64 decode error: Invalid symbol 45, offset 4."},  // URL-safe alphabet
      {"!!", std::nullopt, "Export error: Base64 decode error: Invalid symbol 33, offset 0."},
  };
  for (const auto& c : cases) {
    auto r = decode_pixel_payload(c.text);
    if (c.bytes) {
      ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().to_string();
      // Compared by pointer and size, so that zero bytes count like others.
      EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(r->data()), r->size()), *c.bytes) << c.text;
    } else {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_EQ(r.error().to_string(), c.error) << c.text;
    }
  }
}

TEST(PixelPayload, DecodesLargeRandomPayloadExactly) {
  // 12290 bytes leave a remainder of two after division by three, so the long text also ends in a
  // padded group.
  std::vector<uint8_t> bytes(3 * 4096 + 2);
  uint32_t s = 7;
  for (auto& b : bytes) b = static_cast<uint8_t>((s = s * 1103515245u + 12345u) >> 24);
  // Encoded by OpenSSL, decoded by ours.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  // EVP_EncodeBlock also writes a terminating NUL, hence the one extra byte reserved above, but
  // leaves it out of the length it returns. Resizing to that length, 16388 here, drops the NUL,
  // which would otherwise reach the decoder as an invalid symbol.
  text.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                                  static_cast<int>(bytes.size()))));
  auto r = decode_pixel_payload(text);
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  EXPECT_EQ(std::vector<uint8_t>(r->data(), r->data() + r->size()), bytes);
}
