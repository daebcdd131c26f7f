/*
 * Encodes small synthetic RGBA pictures as PNG, WebP, JPEG and GIF, reads the files back with a
 * separate decoder or tool, and compares them with the source pixels or with a bound on the error.
 * Writing goes through one helper that copies the pixels into a buffer, fills in the format's
 * default background and calls the function that encodes and writes. Tests that write files do so
 * in a fresh temporary directory, whose listing also shows whether a temporary file was left.
 * Failure tests lower a process-wide file size limit around a single call and lift it before
 * checking the outcome.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <regex>
#include <set>

#include "export/encode.hpp"
#include "export_test_util.hpp"

using namespace nuvra;
using namespace nuvra::testing;

namespace {

// The buffer starts uninitialized, but its size is that of the vector, so the copy fills every
// byte. The caller keeps its vector to compare with the decoded pixels.
PixelBuffer to_buffer(const std::vector<uint8_t>& v) {
  PixelBuffer b = PixelBuffer::uninitialized(v.size());
  std::copy(v.begin(), v.end(), b.data());
  return b;
}

// Every alpha value, colour under fully transparent pixels included.
std::vector<uint8_t> noise(uint32_t w, uint32_t h, uint32_t seed = 1) {
  // Widening w first makes the product a size_t instead of a 32-bit value that could wrap.
  std::vector<uint8_t> px(size_t{w} * h * 4);
  // A linear congruential generator modulo 2^32, advanced in place, so the same seed gives the
  // same picture on each run. The top byte is taken because the low bits of such a generator
  // repeat after short periods.
  for (auto& b : px) b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  return px;
}

Rgba default_background(ExportFormat f) { return parse_background_color(std::nullopt, default_background_alpha(f)); }

Result<ExportResult> encode(const std::vector<uint8_t>& px, uint32_t w, uint32_t h, ExportFormat f,
                            const fs::path& target, uint8_t quality = 90, std::optional<Rgba> bg = std::nullopt) {
  return encode_and_write_image(to_buffer(px), w, h, f, quality, bg.value_or(default_background(f)), target);
}

// Limits the size of files this process may write, the way a full disk stops a write half-way.
class FileSizeLimit {
 public:
  // Affects the whole process, not just the encoder, so keep the object's life as short as the
  // call under test.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // By default SIGXFSZ kills the process. Ignored, it lets the write fail with EFBIG (27 on
    // Linux), the error the cases expect. This must come before the limit is lowered.
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit drops. The hard limit stays as it was, since an unprivileged process
    // could not raise it again in the destructor.
    rlimit lim{bytes, saved_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() {
    // The limit goes back up before the signal handler returns, so that no write can meet the low
    // limit while the signal is deadly again.
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  sighandler_t old_handler_;
};

}  // namespace

TEST(ExportEncode, LosslessFormatsRoundTripExactly) {
  const ExportFormat formats[] = {ExportFormat::Png, ExportFormat::Webp};
  const uint32_t w = 37, h = 23;
  const auto px = noise(w, h);
  for (auto f : formats) {
    SCOPED_TRACE(std::string(export_format_name(f)));
    TempDir dir;
    const fs::path target = dir / ("out." + std::string(export_format_name(f)));
    auto r = encode(px, w, h, f, target);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->file_path, target.string());
    EXPECT_EQ(r->bytes_written, fs::file_size(target));
    EXPECT_EQ(r->width, w);
    EXPECT_EQ(r->height, h);
    EXPECT_EQ(r->format, f);
    // The whole listing is compared, so an extra file of whatever name fails the test.
    EXPECT_EQ(dir.names(), std::vector<std::string>{target.filename().string()}) << "no temporary file left";
    auto img = decode_independently(target);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, w);
    EXPECT_EQ(img->height, h);
    EXPECT_TRUE(img->rgba == px) << "decoded pixels differ";
  }
}

TEST(ExportEncode, LargeCanvasRoundTrips) {
  // Wide enough that rows span many write buffers; flat areas and noise mixed.
  const uint32_t w = 3000, h = 40;
  auto px = noise(w, h, 9);
  // The first 240,000 of 480,000 bytes, which is 20 of the 40 rows, become opaque grey 40. Every
  // fourth byte is alpha and gets 255.
  for (size_t i = 0; i < px.size() / 2; ++i) px[i] = i % 4 == 3 ? 255 : 40;
  for (auto f : {ExportFormat::Png, ExportFormat::Webp}) {
    TempDir dir;
    auto r = encode(px, w, h, f, dir / "big.img");
    ASSERT_TRUE(r) << r.error().to_string();
    auto img = decode_independently(dir / "big.img");
    ASSERT_TRUE(img);
    EXPECT_TRUE(img->rgba == px) << export_format_name(f);
  }
}

TEST(ExportEncode, JpegIsBaselineAndFlattenedOntoTheBackground) {
  // Smooth content, so that what remains after decoding is the flattening, not JPEG noise.
  const uint32_t w = 64, h = 48;
  std::vector<uint8_t> px(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &px[(size_t{y} * w + x) * 4];
      // No channel wraps: red ends at 63 * 4 = 252, green falls to 255 - 47 * 5 = 20, and alpha
      // climbs from 0 in the top row to 255 in the bottom one.
      p[0] = uint8_t(x * 4), p[1] = uint8_t(255 - y * 5), p[2] = 128, p[3] = uint8_t(y * 255 / (h - 1));
    }
  const Rgba bg{0x33, 0x66, 0x99, 0x10};  // its alpha plays no part
  TempDir dir;
  auto r = encode(px, w, h, ExportFormat::Jpeg, dir / "a.jpg", 95, bg);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(export_format_name(r->format), "jpg");
  const std::string bytes = read_bytes(dir / "a.jpg");
  // 0xFFC0 marks a baseline frame and 0xFFC2 a progressive one. Within entropy-coded data an 0xFF
  // byte is followed by a stuffed zero or belongs to a restart marker, so neither pair turns up
  // there by chance.
  EXPECT_NE(bytes.find("\xFF\xC0"), std::string::npos) << "baseline frame";
  EXPECT_EQ(bytes.find("\xFF\xC2"), std::string::npos) << "no progressive frame";
  auto img = decode_independently(dir / "a.jpg");
  ASSERT_TRUE(img);
  double total = 0;
  int worst = 0;
  const uint8_t bgc[3] = {bg.r, bg.g, bg.b};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const double a = px[(size_t{y} * w + x) * 4 + 3] / 255.0;
        // Source-over blending on the stored values. At x = 30, y = 20 red is 120 and alpha 108,
        // so a is about 0.42 and the result 0.58 * 51 + 0.42 * 120, which rounds to 80.
        const int want = int(std::lround((1 - a) * bgc[c] + a * px[(size_t{y} * w + x) * 4 + c]));
        const int diff = std::abs(int(img->at(x, y, c)) - want);
        total += diff;
        worst = std::max(worst, diff);
      }
  // The mean catches a slight shift of the whole picture, the worst case a fault confined to a few
  // pixels.
  EXPECT_LT(total / (w * h * 3), 2.0);
  EXPECT_LT(worst, 24);
}

TEST(ExportEncode, JpegOfTransparentCanvasIsTheBackground) {
  const struct {
    std::optional<const char*> color;
    Rgba want;
  } cases[] = {{"#ff0000", {255, 0, 0, 255}}, {std::nullopt, {0x0F, 0x11, 0x17, 255}}, {"#ffffff80", {255, 255, 255, 255}}};
  for (const auto& c : cases) {
    TempDir dir;
    const std::vector<uint8_t> clear(16 * 16 * 4, 0);
    // An absent colour has to stay nullopt to reach the parser's default; an empty string would be
    // a different input.
    auto color = c.color ? std::optional<std::string_view>(*c.color) : std::nullopt;
    auto r = encode(clear, 16, 16, ExportFormat::Jpeg, dir / "bg.jpeg", 90, parse_background_color(color, 255));
    ASSERT_TRUE(r) << r.error().to_string();
    auto img = decode_independently(dir / "bg.jpeg");
    ASSERT_TRUE(img);
    for (size_t i = 0; i < img->rgba.size(); i += 4) {
      // Colours get a tolerance of 2 because JPEG converts and rounds them. Alpha is compared
      // exactly, as the file stores none and the decoder must report opaque.
      ASSERT_NEAR(img->rgba[i], c.want.r, 2) << (c.color ? *c.color : "default");
      ASSERT_NEAR(img->rgba[i + 1], c.want.g, 2);
      ASSERT_NEAR(img->rgba[i + 2], c.want.b, 2);
      ASSERT_EQ(img->rgba[i + 3], 255);
    }
  }
}

TEST(ExportEncode, JpegQualityIsHonoured) {
  // Noise compresses badly, which keeps the sizes at quality 1 and 100 far enough apart for the
  // factor of three below.
  const auto px = noise(64, 64, 3);
  TempDir dir;
  auto low = encode(px, 64, 64, ExportFormat::Jpeg, dir / "low.jpg", 1);
  auto high = encode(px, 64, 64, ExportFormat::Jpeg, dir / "high.jpg", 100);
  ASSERT_TRUE(low && high);
  EXPECT_LT(low->bytes_written * 3, high->bytes_written);
}

TEST(ExportEncode, GifKeepsAFewColoursAndTransparencyInOneFrameWithoutLoop) {
  const uint32_t w = 40, h = 30;
  const uint8_t colors[5][3] = {{255, 0, 0}, {0, 128, 255}, {250, 250, 250}, {20, 20, 20}, {90, 200, 40}};
  std::vector<uint8_t> px(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &px[(size_t{y} * w + x) * 4];
      // Skipped pixels keep the vector's zeros, so they are transparent black.
      if (x >= 30) continue;  // a transparent band on the right
      // Blocks 6 pixels wide and 10 high step through the five colours: x = 13, y = 25 gives 2 + 2
      // = 4, the last one.
      const auto& c = colors[(x / 6 + y / 10) % 5];
      p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
    }
  TempDir dir;
  auto r = encode(px, w, h, ExportFormat::Gif, dir / "a.gif");
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(export_format_name(r->format), "gif");
  const std::string bytes = read_bytes(dir / "a.gif");
  EXPECT_TRUE(bytes.starts_with("GIF89a"));
  EXPECT_EQ(bytes.find("NETSCAPE2.0"), std::string::npos) << "no loop count";
  // identify prints the format once per frame, so a second frame would add a second line.
  auto frames = run_program({"identify", "-format", "%w %h\n", (dir / "a.gif").string()});
  ASSERT_TRUE(frames);
  EXPECT_EQ(*frames, "40 30\n") << "exactly one frame";

  auto img = decode_independently(dir / "a.gif");
  ASSERT_TRUE(img);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      if (x >= 30) {
        // Only alpha counts here, since the colour of a fully transparent pixel is not seen.
        ASSERT_EQ(img->at(x, y, 3), 0) << x << "," << y;
        continue;
      }
      ASSERT_EQ(img->at(x, y, 3), 255);
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(img->at(x, y, c), px[(size_t{y} * w + x) * 4 + c], 2) << x << "," << y;
    }
}

TEST(ExportEncode, GifPaletteOfAManyColouredPicture) {
  const uint32_t w = 128, h = 64;
  std::vector<uint8_t> px(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &px[(size_t{y} * w + x) * 4];
      // Red and green together differ for each of the 8192 pixels, so the picture has far more
      // colours than a GIF palette can hold and has to be reduced.
      p[0] = uint8_t(x * 2), p[1] = uint8_t(y * 4), p[2] = uint8_t((x + y) & 255), p[3] = 255;
    }
  TempDir dir;
  ASSERT_TRUE(encode(px, w, h, ExportFormat::Gif, dir / "g.gif"));
  auto img = decode_independently(dir / "g.gif");
  ASSERT_TRUE(img);
  std::set<uint32_t> distinct;
  double err = 0;
  for (size_t i = 0; i < img->rgba.size(); i += 4) {
    // Packs the three channels into one 24-bit key, so the set counts whole colours.
    distinct.insert(uint32_t(img->rgba[i]) << 16 | uint32_t(img->rgba[i + 1]) << 8 | img->rgba[i + 2]);
    for (int c = 0; c < 3; ++c) err += std::abs(int(img->rgba[i + c]) - int(px[i + c]));
    ASSERT_EQ(img->rgba[i + 3], 255);
  }
  EXPECT_LE(distinct.size(), 256u);
  EXPECT_GT(distinct.size(), 64u) << "a real palette, not a handful of colours";
  EXPECT_LT(err / (w * h * 3), 4.0);
}

// A failure before the rename leaves what was at the target as it was, and no temporary file behind.
TEST(ExportEncode, FailedWritesLeaveAnExistingTargetUntouched) {
  const struct {
    const char* name;
    ExportFormat format;
    uint32_t w, h;
    rlim_t file_limit;  // 0: no limit
    const char* error;
  } cases[] = {
      {"png disk full", ExportFormat::Png, 256, 256, 4096, "Export error: PNG encode failed: File too large (os error 27)"},
      {"jpeg disk full", ExportFormat::Jpeg, 256, 256, 4096,
       "Export error: JPEG encode failed: File too large (os error 27)"},
      {"webp disk full", ExportFormat::Webp, 256, 256, 4096,
       "Export error: WebP encode failed: File too large (os error 27)"},
      {"gif disk full", ExportFormat::Gif, 256, 256, 4096, "Export error: GIF encode failed: File too large (os error 27)"},
      // Fits the encoders' buffers, so it is the final flush that fails.
      {"flush", ExportFormat::Png, 8, 8, 100, "Filesystem I/O error: File too large (os error 27)"},
      {"webp side limit", ExportFormat::Webp, 16384, 1, 0,
       "Export error: WebP encode failed: picture dimension too large (at most 16383px per side)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path target = dir / "keep.img";
    write_bytes(target, "the user's earlier export");
    const auto px = noise(c.w, c.h, 5);
    // A placeholder failure, needed because the result must outlive the block that holds the
    // limit. Its text matches no expected error, so it cannot pass for a real one.
    Result<ExportResult> r = fail(AppError::generic("not run"));
    {
      std::optional<FileSizeLimit> limit;
      // Built in place on purpose: a temporary would restore the old limit in its destructor
      // before the encoder ran.
      if (c.file_limit) limit.emplace(c.file_limit);
      r = encode(px, c.w, c.h, c.format, target);
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), c.error);
    EXPECT_EQ(read_bytes(target), "the user's earlier export");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"keep.img"});
  }
}

TEST(ExportEncode, FolderOrTargetGoneAfterTheCheck) {
  TempDir dir;
  const auto px = noise(2, 2);
  // The folder disappeared during a long export: nothing is created, not even the folder.
  auto r = encode(px, 2, 2, ExportFormat::Png, dir / "gone" / "a.png");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "Export error: Parent directory does not exist");
  // An empty listing proves that the missing folder was not created on the way.
  EXPECT_TRUE(dir.names().empty());

  // A folder took the target's name: the rename fails and the temporary file goes.
  fs::create_directories(dir / "a.png" / "inside");
  r = encode(px, 2, 2, ExportFormat::Png, dir / "a.png");
  ASSERT_FALSE(r);
  // Just the prefix is compared, which leaves the system's wording for the failed rename open.
  EXPECT_TRUE(r.error().to_string().starts_with("Filesystem I/O error: ")) << r.error().to_string();
  EXPECT_EQ(dir.names(), std::vector<std::string>{"a.png"});
  EXPECT_TRUE(fs::is_directory(dir / "a.png" / "inside"));
}

TEST(ExportEncode, SuccessReplacesTheTarget) {
  TempDir dir;
  const fs::path target = dir / "a.png";
  write_bytes(target, "old");
  auto r = encode(noise(3, 3), 3, 3, ExportFormat::Png, target);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_TRUE(read_bytes(target).starts_with("\x89PNG"));
  EXPECT_EQ(r->bytes_written, fs::file_size(target));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"a.png"});
  // ordered_json keeps insertion order, so comparing the dumps pins the order of the keys as well
  // as their values.
  EXPECT_EQ(to_json(*r).dump(), nlohmann::ordered_json({{"success", true},
                                                {"file_path", target.string()},
                                                {"bytes_written", fs::file_size(target)},
                                                {"width", 3},
                                                {"height", 3},
                                                {"format", "png"}})
                                    .dump());
}

TEST(ExportEncode, TemporaryNameIsAFreshUuidBesideTheTarget) {
  // The fixed 4 is the UUID version, and 8, 9, a or b the variant, as random UUIDs have them.
  const std::regex uuid4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  // Only the last extension is replaced, so "a.b.jpeg" keeps "a.b."; a name without one simply
  // gets the dot appended.
  const struct {
    const char* target;
    const char* prefix;
  } cases[] = {{"/out/board.png", "/out/board."}, {"/out/board", "/out/board."}, {"/out/a.b.jpeg", "/out/a.b."}};
  for (const auto& c : cases) {
    auto a = temporary_path_for(c.target), b = temporary_path_for(c.target);
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    const std::string s = a->string();
    // Must hold before the substr below, whose length would wrap around on a shorter string.
    ASSERT_TRUE(s.starts_with(c.prefix) && s.ends_with(".tmp")) << s;
    // The 4 is the length of ".tmp". For "/out/board." 51 - 11 - 4 leaves the 36 characters of the
    // UUID.
    const std::string middle = s.substr(std::strlen(c.prefix), s.size() - std::strlen(c.prefix) - 4);
    EXPECT_TRUE(std::regex_match(middle, uuid4)) << s;
  }
}
