/*
 * Checks that a WebP data URL is scaled down to a smaller WebP whose longer side has the wanted
 * length. Pictures are drawn and encoded here with libwebp, passed in as data URLs, and the copy
 * is decoded again so that its size, colours and transparency can be measured. Refusals are
 * compared word for word, and a last test sends a request through the command registry and reads
 * the answer from a RecordingReply.
 */
#include <gtest/gtest.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <cstdlib>
#include <vector>

#include "assets/base64.hpp"
#include "assets/picture_copy.hpp"
#include "guards_support.hpp"
#include "test_reply.hpp"

using namespace nuvra;
using nuvra::testing::RecordingReply;

namespace {

// Left half red, right half blue; with `alpha`, the lower half half-transparent.
std::string two_colour_webp(int width, int height, bool alpha, bool lossless) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      const bool left = x < width / 2;
      p[0] = left ? 220 : 20;
      p[1] = 30;
      p[2] = left ? 20 : 220;
      p[3] = alpha && y >= height / 2 ? 128 : 255;
    }
  }
  uint8_t* out = nullptr;
  const size_t size = lossless ? WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &out)
                               : WebPEncodeRGBA(rgba.data(), width, height, width * 4, 90, &out);
  std::string bytes(reinterpret_cast<char*>(out), size);
  // libwebp allocated this buffer, so it goes back through WebPFree once its bytes are copied.
  WebPFree(out);
  return bytes;
}

std::string data_url(std::string_view bytes) {
  std::string s = "data:image/webp;base64,";
  base64_encode_append(s, bytes);
  return s;
}

// The caller of at() keeps x and y inside the picture. A failed decode leaves rgba empty, so sizes
// are checked before pixels are read.
struct Decoded {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  const uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

Decoded decode(std::string_view webp) {
  Decoded d;
  uint8_t* px = WebPDecodeRGBA(reinterpret_cast<const uint8_t*>(webp.data()), webp.size(), &d.width, &d.height);
  if (px) d.rgba.assign(px, px + static_cast<size_t>(d.width) * d.height * 4);
  WebPFree(px);
  return d;
}

struct CopyCase {
  const char* name;
  int width, height;
  bool alpha, lossless;
  uint32_t side;
  uint32_t copy_width, copy_height;  // 0 x 0: no copy
};

// The longer side becomes side and the other follows in proportion, rounded: 600 x 400 at 64 gives
// 400 * 64 / 600 = 42.67, so 43. For 2000 x 10 the result is 0.32, which is raised to one row. A
// picture whose longer side is no greater than side gets no copy.
const CopyCase kCopies[] = {
    {"wide_lossy", 600, 400, false, false, 64, 64, 43},
    {"tall_lossy", 400, 600, false, false, 64, 43, 64},
    {"wide_with_alpha", 640, 360, true, false, 128, 128, 72},
    {"lossless_with_alpha", 300, 300, true, true, 64, 64, 64},
    {"a_thin_strip_keeps_one_row", 2000, 10, false, true, 64, 64, 1},
    {"no_longer_than_the_side", 64, 40, false, false, 64, 0, 0},
    {"smaller_than_the_side", 50, 80, false, true, 256, 0, 0},
};

class PictureCopies : public ::testing::TestWithParam<CopyCase> {};

TEST_P(PictureCopies, ScaledToTheSideWithTheirColoursAndTransparency) {
  const CopyCase& c = GetParam();
  auto copy = make_picture_copy(data_url(two_colour_webp(c.width, c.height, c.alpha, c.lossless)), c.side);
  ASSERT_TRUE(copy) << copy.error().to_string();
  EXPECT_EQ(copy->width, static_cast<uint32_t>(c.width));
  EXPECT_EQ(copy->height, static_cast<uint32_t>(c.height));
  EXPECT_EQ(copy->copy_width, c.copy_width);
  EXPECT_EQ(copy->copy_height, c.copy_height);
  if (c.copy_width == 0) {
    EXPECT_TRUE(copy->webp.empty());
    EXPECT_TRUE(to_json(*copy)["copy"].is_null());
    return;
  }
  const Decoded d = decode(copy->webp);
  ASSERT_EQ(d.width, static_cast<int>(c.copy_width));
  ASSERT_EQ(d.height, static_cast<int>(c.copy_height));
  // Away from the seam, each half keeps its colour (lossy coding moves it a little).
  const uint8_t* left = d.at(d.width / 8, 0);
  // The samples sit an eighth of the width from each edge, columns 8 and 55 of 64, well clear of
  // the seam at 32. The top row is opaque in each case, so alpha does not affect these colours.
  const uint8_t* right = d.at(d.width - 1 - d.width / 8, 0);
  EXPECT_NEAR(left[0], 220, 24);
  EXPECT_NEAR(left[2], 20, 24);
  EXPECT_NEAR(right[0], 20, 24);
  EXPECT_NEAR(right[2], 220, 24);
  EXPECT_EQ(left[3], 255);
  const uint8_t* below = d.at(d.width / 8, d.height - 1);
  EXPECT_NEAR(below[3], c.alpha ? 128 : 255, 6);
  // The answer carries the same bytes as base64.
  const json answer = to_json(*copy);
  EXPECT_EQ(answer["width"], c.width);
  auto bytes = base64_decode_strict(answer["copy"].get<std::string>());
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, copy->webp);
}

// Google Test accepts letters, digits and underscores in these names, and they must be unique.
INSTANTIATE_TEST_SUITE_P(Shapes, PictureCopies, ::testing::ValuesIn(kCopies),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PictureCopyRefusals, AnswerTheirExactText) {
  const std::string webp = two_colour_webp(200, 100, false, false);
  struct Refusal {
    std::string url;
    uint32_t side;
    std::string error;
  };
  // Each row is sound up to the step it fails at: side, prefix, base64, header, picture data. The
  // prefix is 23 characters long and is matched with its case, hence substr(23). AAA is not a
  // multiple of four; AAAAAAAA is valid base64 for six zero bytes, which are no WebP.
  const Refusal refusals[] = {
      {data_url(webp), 0, "Asset validation error: Picture copy side must be between 1 and 2048, got 0"},
      {data_url(webp), 2049, "Asset validation error: Picture copy side must be between 1 and 2048, got 2049"},
      {"data:image/png;base64,AAAA", 64, "Asset validation error: Picture copies are made of WebP data URLs only"},
      {"DATA:image/webp;base64," + data_url(webp).substr(23), 64,
       "Asset validation error: Picture copies are made of WebP data URLs only"},
      {"data:image/webp," + webp, 64, "Asset validation error: Picture copies are made of WebP data URLs only"},
      {"data:image/webp;base64,AAA", 64, "Asset validation error: Invalid base64 encoding: Invalid input length."},
      {"data:image/webp;base64,AAAAAAAA", 64, "Asset validation error: Picture is not a readable WebP image"},
      // A WebP whose picture data is cut off: its header still reads.
      {data_url(webp.substr(0, webp.size() / 2)), 64, "Asset validation error: WebP decode failed with status 7"},
  };
  for (const auto& r : refusals) {
    auto copy = make_picture_copy(r.url, r.side);
    ASSERT_FALSE(copy) << r.error;
    EXPECT_EQ(copy.error().to_string(), r.error);
  }
}

TEST(PictureCopyCommand, AnswersThroughTheRegistryOnItsOwnLane) {
  TaskRuntime runtime{2, 2};
  CommandRegistry registry;
  register_picture_commands(registry);
  AppHandle app(AppPaths{}, nullptr);
  const std::string url = data_url(two_colour_webp(320, 160, false, false));
  auto reply = std::make_shared<RecordingReply>();
  // A true result means the registry took the call. The answer comes through reply, and the limit
  // on the wait below turns a stuck lane into a failure.
  ASSERT_TRUE(registry.dispatch_own_commands(
      IncomingCall{"make_picture_copy", CallArgs::of(json{{"dataUrl", url}, {"side", 64}}), reply}, app, runtime));
  auto answer = reply->wait(std::chrono::seconds(30));
  ASSERT_TRUE(answer);
  ASSERT_TRUE(answer->ok) << answer->error;
  // These two describe the source picture. The copy is measured by decoding it: 160 * 64 / 320 =
  // 32 rows.
  EXPECT_EQ(answer->value["width"], 320);
  EXPECT_EQ(answer->value["height"], 160);
  auto bytes = base64_decode_strict(answer->value["copy"].get<std::string>());
  ASSERT_TRUE(bytes);
  const Decoded d = decode(*bytes);
  EXPECT_EQ(d.width, 64);
  EXPECT_EQ(d.height, 32);
}

}  // namespace
