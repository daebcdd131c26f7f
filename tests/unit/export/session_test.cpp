/*
 * Drives an ExportSessionRegistry through its public calls and compares canvases, progress records
 * and error texts with fixed values. A test starts a session, appends RGBA tiles to it, and then
 * either copies the canvas out under the registry's lock or finalizes the session to a file on
 * disk. Tile tests cover blending, clipping and counting, while session tests cover replacement,
 * cancelling, limits, the memory budget, threads and page reloads. Errors are compared as whole
 * strings, so a changed message breaks a test even when the refusal itself still works. The
 * registry is created inside each test, so no session passes from one test to another.
 */
#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <thread>

#include "export/session.hpp"
#include "export_test_util.hpp"

using namespace nuvra;
using namespace nuvra::testing;

namespace {

using Px = std::array<uint8_t, 4>;

// Fills the request by position, so a change in the struct's field order must be followed here.
// The default target lies in a folder that does not exist, which makes finalize fail for a test
// that gives no target of its own.
StartSessionRequest request(std::string id, uint32_t w, uint32_t h, std::string format,
                            std::optional<std::string> bg = std::nullopt, uint64_t total = 1,
                            fs::path target = "/nonexistent/out.png") {
  return {std::move(id), w, h, std::move(format), std::nullopt, std::move(bg), std::move(target), total};
}

// Copies the canvas while with_sessions holds the registry, so the result stays valid after later
// appends or after the session is gone. The id must exist: at() throws otherwise, and an exception
// thrown inside with_sessions leaves the registry refusing further work.
std::vector<uint8_t> canvas_of(ExportSessionRegistry& reg, const std::string& id) {
  std::vector<uint8_t> out;
  auto r = reg.with_sessions([&](ExportSessionRegistry::Sessions& s) {
    const auto& c = s.at(id).canvas;
    out.assign(c.data(), c.data() + c.size());
  });
  EXPECT_TRUE(r.has_value());
  return out;
}

Px pixel(const std::vector<uint8_t>& canvas, uint32_t width, uint32_t x, uint32_t y) {
  // Widening y first keeps the product out of 32-bit arithmetic. Pixel (2, 1) of a 4-wide canvas
  // starts at byte (1 * 4 + 2) * 4 = 24.
  const size_t i = (size_t{y} * width + x) * 4;
  return {canvas[i], canvas[i + 1], canvas[i + 2], canvas[i + 3]};
}

}  // namespace

// One source pixel appended over a one-pixel session.
TEST(ExportTiles, BlendingRules) {
  // On a visible background each channel is (canvas * (255 - a) + source * a) / 255, rounded to
  // nearest: 15 under 255 at alpha 128 gives (1905 + 32640) / 255 = 135.47, so 135. A fully
  // transparent background takes the source bytes unchanged, even when the source alpha is 0.
  const struct {
    const char* name;
    const char* format;
    std::optional<std::string> background;
    Px canvas_before;
    Px source;
    Px want;
  } cases[] = {
      {"jpeg default background, half alpha", "jpeg", std::nullopt, {15, 17, 23, 255}, {255, 255, 255, 128},
       {135, 136, 139, 255}},
      {"opaque source replaces", "jpeg", std::nullopt, {15, 17, 23, 255}, {10, 20, 30, 255}, {10, 20, 30, 255}},
      {"transparent source keeps canvas", "jpeg", std::nullopt, {15, 17, 23, 255}, {200, 200, 200, 0},
       {15, 17, 23, 255}},
      {"alpha 1 barely tints", "jpeg", "#000000", {0, 0, 0, 255}, {255, 128, 1, 1}, {1, 1, 0, 255}},
      {"alpha 254 nearly replaces", "jpeg", "#ffffff", {255, 255, 255, 255}, {0, 0, 0, 254}, {1, 1, 1, 255}},
      {"png six digits stays transparent", "png", "#ffffff", {0, 0, 0, 0}, {1, 2, 3, 128}, {1, 2, 3, 128}},
      {"transparent session copies transparent pixels", "png", "#ffffff", {0, 0, 0, 0}, {10, 20, 30, 0},
       {10, 20, 30, 0}},
      {"webp and gif default transparent", "webp", std::nullopt, {0, 0, 0, 0}, {9, 8, 7, 6}, {9, 8, 7, 6}},
      {"gif default transparent", "gif", std::nullopt, {0, 0, 0, 0}, {9, 8, 7, 6}, {9, 8, 7, 6}},
      // A visible background on an alpha format: blended, alpha is the larger of the two.
      {"png eight digits blends", "png", "#ff000080", {255, 0, 0, 128}, {0, 0, 255, 64}, {191, 0, 64, 128}},
      {"blend takes the larger alpha", "png", "#ff000080", {255, 0, 0, 128}, {0, 0, 255, 200}, {55, 0, 200, 200}},
      {"eight digits with zero alpha on jpeg is transparent", "jpeg", "#ffffff00", {0, 0, 0, 0}, {5, 6, 7, 8},
       {5, 6, 7, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExportSessionRegistry reg;
    ASSERT_TRUE(reg.start(request("s", 1, 1, c.format, c.background)));
    // The fill made by start is checked before the append, so a wrong background shows up here and
    // not as a blending error.
    EXPECT_EQ(pixel(canvas_of(reg, "s"), 1, 0, 0), c.canvas_before);
    ASSERT_TRUE(reg.append({"s", 0, 0, 1, 1}, c.source));
    EXPECT_EQ(pixel(canvas_of(reg, "s"), 1, 0, 0), c.want);
  }
}

TEST(ExportTiles, BlendedRowMixesCopiedAndBlendedPixels) {
  // Long rows exercise the run detection: opaque runs, translucent and
  // transparent pixels at every position relative to the 4- and 16-pixel steps.
  ExportSessionRegistry reg;
  // 67 is 4 * 16 + 3, so steps of 16 and then of 4 leave three pixels at the end of the row.
  const uint32_t w = 67;
  ASSERT_TRUE(reg.start(request("s", w, 1, "jpg", "#204060")));
  std::vector<uint8_t> src(size_t{w} * 4);
  for (uint32_t x = 0; x < w; ++x) {
    // The test for alpha 0 comes first and wins where both patterns meet, as at x = 31. Since x %
    // 5 == 1 is not opaque, an opaque run is at most four pixels long.
    const uint8_t a = x % 7 == 3 ? 0 : x % 5 == 1 ? 77 : 255;
    // The casts wrap modulo 256: x * 7 passes 255 at x = 37, where 259 becomes 3.
    src[x * 4] = uint8_t(x * 3), src[x * 4 + 1] = uint8_t(255 - x), src[x * 4 + 2] = uint8_t(x * 7), src[x * 4 + 3] = a;
  }
  ASSERT_TRUE(reg.append({"s", 0, 0, w, 1}, src));
  auto canvas = canvas_of(reg, "s");
  for (uint32_t x = 0; x < w; ++x) {
    const uint8_t a = src[x * 4 + 3];
    Px want;
    if (a == 255) want = {src[x * 4], src[x * 4 + 1], src[x * 4 + 2], 255};
    else if (a == 0) want = {0x20, 0x40, 0x60, 255};
    else {
      const uint8_t bg[3] = {0x20, 0x40, 0x60};
      for (int ch = 0; ch < 3; ++ch)
        want[ch] = flatten_channel(bg[ch], src[x * 4 + ch], a);  // same formula, other code path
      // The background is opaque, and the larger of the two alphas is kept, so a blended pixel
      // ends at 255 too.
      want[3] = 255;
    }
    EXPECT_EQ(pixel(canvas, w, x, 0), want) << "x=" << x;
  }
}

TEST(ExportTiles, TilesAreClippedToTheCanvas) {
  ExportSessionRegistry reg;
  ASSERT_TRUE(reg.start(request("s", 4, 3, "png")));
  // A 3x3 tile at (2, 1): only its left two columns and top two rows land.
  std::vector<uint8_t> tile(3 * 3 * 4);
  // The red value numbers the tile's pixels from 10 to 18, so a pixel that lands in the wrong
  // place can be told from its neighbours.
  for (size_t i = 0; i < 9; ++i) tile[i * 4] = uint8_t(10 + i), tile[i * 4 + 3] = 255;
  ASSERT_TRUE(reg.append({"s", 2, 1, 3, 3}, tile));
  auto canvas = canvas_of(reg, "s");
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 4; ++x) {
      Px want{0, 0, 0, 0};
      // Maps a canvas position back to its tile pixel: (3, 2) is column 1 of row 1, so its red is
      // 10 + 3 + 1 = 14.
      if (x >= 2 && y >= 1) want = {uint8_t(10 + (y - 1) * 3 + (x - 2)), 0, 0, 255};
      EXPECT_EQ(pixel(canvas, 4, x, y), want) << x << "," << y;
    }
  // Entirely outside, also where tileX + tileWidth would overflow 32 bits: nothing placed, still counted.
  auto before = canvas_of(reg, "s");
  auto p = reg.append({"s", 4294967295u, 0, 1, 1}, std::vector<uint8_t>{1, 2, 3, 4});
  ASSERT_TRUE(p);
  // The clipped tile was the first append and this one is the second, although it changed no
  // pixel.
  EXPECT_EQ(p->tiles_done, 2u);
  ASSERT_TRUE(reg.append({"s", 0, 3, 1, 1}, std::vector<uint8_t>{1, 2, 3, 4}));
  // A tile of zero width needs 0 * 5 * 4 = 0 bytes, so the empty payload passes the size check.
  ASSERT_TRUE(reg.append({"s", 0, 0, 0, 5}, {}));
  EXPECT_EQ(canvas_of(reg, "s"), before);
}

TEST(ExportTiles, ProgressRecord) {
  const struct {
    uint64_t total;
    int appends;
    uint32_t percent;
    uint64_t reported_total;
    const char* stage;
  } cases[] = {
      {4, 1, 25, 4, "Rendering tile 1 of 4..."},
      {4, 4, 100, 4, "Encoding image..."},
      {4, 6, 100, 4, "Encoding image..."},  // more tiles than announced
      {0, 1, 100, 1, "Encoding image..."},
      {3, 1, 33, 3, "Rendering tile 1 of 3..."},
      {3, 2, 67, 3, "Rendering tile 2 of 3..."},
      {200, 1, 1, 200, "Rendering tile 1 of 200..."},  // 0.5 rounds away from zero
      {5000000000ull, 1, 0, 5000000000ull, "Rendering tile 1 of 5000000000..."},
  };
  for (const auto& c : cases) {
    ExportSessionRegistry reg;
    ASSERT_TRUE(reg.start(request("s1", 64, 64, "png", std::nullopt, c.total)));
    // Only a starting value, since Result needs one here: the cases append at least once, which
    // overwrites it.
    Result<ExportProgress> p = fail(AppError::generic("none"));
    // Off-canvas tiles count like any other.
    for (int i = 0; i < c.appends; ++i) p = reg.append({"s1", 100, 0, 1, 1}, std::vector<uint8_t>{1, 2, 3, 4});
    ASSERT_TRUE(p) << p.error().to_string();
    EXPECT_EQ(p->session_id, "s1");
    EXPECT_EQ(p->percent, c.percent) << c.total << "/" << c.appends;
    EXPECT_EQ(p->tiles_done, uint64_t(c.appends));
    EXPECT_EQ(p->total_tiles, c.reported_total);
    EXPECT_EQ(p->stage, c.stage);
    // Comparing the dumped text also fixes the order of the keys, which ordered_json keeps as
    // inserted.
    EXPECT_EQ(to_json(*p).dump(),
              nlohmann::ordered_json({{"session_id", "s1"}, {"percent", c.percent}, {"tiles_done", c.appends},
                              {"total_tiles", c.reported_total}, {"stage", c.stage}})
                  .dump());
  }
}

TEST(ExportTiles, RefusedAppendsLeaveTheSessionAlone) {
  ExportSessionRegistry reg;
  ASSERT_TRUE(reg.start(request("s", 2, 2, "png", std::nullopt, 4)));
  const Px red{255, 0, 0, 255};
  ASSERT_TRUE(reg.append({"s", 0, 0, 1, 1}, red));
  const auto canvas = canvas_of(reg, "s");

  // The payload length is checked against width * height * 4. With sides of 2147483648 that is
  // exactly 2^64, which would wrap to 0 in 64 bits and match the empty payload. The rows with
  // unknown ids carry a correct size, so they get as far as the lookup, which compares ids with
  // case.
  const struct {
    TileRequest tile;
    size_t payload;
    const char* error;
  } cases[] = {
      {{"s", 0, 0, 2, 2}, 12, "Export error: Invalid tile buffer size: got 12, expected 16"},
      {{"s", 0, 0, 2, 2}, 17, "Export error: Invalid tile buffer size: got 17, expected 16"},
      {{"s", 0, 0, 0, 0}, 4, "Export error: Invalid tile buffer size: got 4, expected 0"},
      // The expected size is exact, not wrapped around 64 bits, so no payload can sneak past it.
      {{"s", 0, 0, 4294967295u, 4294967295u}, 0,
       "Export error: Invalid tile buffer size: got 0, expected 73786976260478468100"},
      {{"s", 0, 0, 2147483648u, 2147483648u}, 0,
       "Export error: Invalid tile buffer size: got 0, expected 18446744073709551616"},
      {{"nope", 0, 0, 1, 1}, 4, "Export error: Export session not found: nope"},
      {{"S", 0, 0, 1, 1}, 4, "Export error: Export session not found: S"},
  };
  for (const auto& c : cases) {
    // Filled with 7, a value the canvas does not hold, so bytes written by a refused append would
    // show in the comparison below.
    std::vector<uint8_t> payload(c.payload, 7);
    auto r = reg.append(c.tile, payload);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), c.error);
  }
  EXPECT_EQ(canvas_of(reg, "s"), canvas);
  auto p = reg.append({"s", 1, 1, 1, 1}, red);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->tiles_done, 2u) << "refused appends did not count";
}

TEST(ExportSessions, StartReplaceCancelFinalize) {
  ExportSessionRegistry reg;
  // Start checks, in order: size, format; a failed start inserts and replaces nothing.
  ASSERT_TRUE(reg.start(request("s", 2, 2, "png", std::nullopt, 2)));
  ASSERT_TRUE(reg.append({"s", 0, 0, 1, 1}, Px{1, 2, 3, 255}));
  // The first row has both a zero width and an unknown format, and the size error wins. 9000x9000
  // keeps each side within its limit but has 81000000 pixels in total. The format name is not
  // trimmed, so a leading space makes it unknown.
  const struct {
    StartSessionRequest req;
    const char* error;
  } refused[] = {
      {request("s", 0, 2, "bmp"), "Export error: Width and height must be greater than zero"},
      {request("s", 16385, 1, "png"), "Export error: Dimension exceeds limit: 16385x1 (maximum allowed side is 16384px)"},
      {request("s", 9000, 9000, "png"),
       "Export error: Total pixels exceed limit: 81000000px (maximum allowed is 67108864px)"},
      {request("s", 2, 2, " png"), "Export error: Unsupported export format:  png"},
      {request("t", 2, 2, "bmp"), "Export error: Unsupported export format: bmp"},
  };
  for (const auto& c : refused) {
    auto r = reg.start(c.req);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), c.error);
  }
  EXPECT_FALSE(reg.contains("t"));
  // The second accepted tile: had a refused start replaced the session, the count would be 1.
  auto p = reg.append({"s", 0, 0, 1, 1}, Px{1, 2, 3, 255});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->tiles_done, 2u) << "the session survived the refused starts";

  // A new start with the same id replaces the session: fresh canvas, count from zero.
  ASSERT_TRUE(reg.start(request("s", 3, 1, "jpeg", "#0a0b0c", 5)));
  // The replacement is 3x1 where the old session was 2x2, and no pixel of the earlier tile
  // remains.
  EXPECT_EQ(canvas_of(reg, "s"), (std::vector<uint8_t>{10, 11, 12, 255, 10, 11, 12, 255, 10, 11, 12, 255}));
  p = reg.append({"s", 0, 0, 1, 1}, Px{1, 2, 3, 255});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->tiles_done, 1u);
  EXPECT_EQ(p->total_tiles, 5u);

  // The largest canvas the limits allow is accepted.
  ASSERT_TRUE(reg.start(request("big", 16384, 4096, "png")));
  // 16384 * 4096 is exactly 67108864 pixels, or 268435456 bytes of canvas, which is given up here
  // and not held until the test ends.
  reg.cancel("big");
  EXPECT_FALSE(reg.contains("big"));

  reg.cancel("s");
  reg.cancel("s");  // already gone: ignored
  reg.cancel("never");
  auto f = reg.finalize("s");
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().to_string(), "Export error: Export session not found: s");
}

TEST(ExportSessions, FinalizeEncodesTheAssembledCanvasOnceAndForgetsTheSession) {
  TempDir dir;
  const fs::path target = dir / "board.png";
  ExportSessionRegistry reg;
  // Three tiles are announced but two are appended below: finalize does not wait for the announced
  // count.
  ASSERT_TRUE(reg.start(request("s", 5, 4, "png", "#11223344", 3, target)));
  // Overlapping tiles in any order: the later one blends over the earlier.
  std::vector<uint8_t> a(3 * 2 * 4), b(2 * 4 * 4);
  // Tile a is opaque red 200 and covers columns 2 to 4 of rows 2 and 3. Tile b is blue at alpha
  // 128 and covers columns 3 and 4 of all rows. Where they overlap, red becomes 200 * 127 / 255 =
  // 99.6, so 100, blue becomes 128 and alpha stays 255.
  for (size_t i = 0; i < a.size(); i += 4) a[i] = 200, a[i + 3] = 255;
  for (size_t i = 0; i < b.size(); i += 4) b[i + 2] = 255, b[i + 3] = 128;
  ASSERT_TRUE(reg.append({"s", 2, 2, 3, 2}, a));
  ASSERT_TRUE(reg.append({"s", 3, 0, 2, 4}, b));
  // Must be copied before finalize, which removes the session; canvas_of would throw afterwards.
  const auto expected = canvas_of(reg, "s");

  auto r = reg.finalize("s");
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->file_path, target.string());
  EXPECT_EQ(r->bytes_written, fs::file_size(target));
  auto img = decode_independently(target);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 5u);
  EXPECT_EQ(img->height, 4u);
  // PNG is lossless, so the decoded pixels can be compared byte for byte, alpha included.
  EXPECT_EQ(img->rgba, expected);
  EXPECT_EQ(pixel(img->rgba, 5, 0, 0), (Px{0x11, 0x22, 0x33, 0x44})) << "missing areas keep the background";

  auto again = reg.finalize("s");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().to_string(), "Export error: Export session not found: s");
}

// The session is spent whatever the encoder answers, so a caller that wants to try again has to
// start and fill a new one. The missing parent folder is reported and not created.
TEST(ExportSessions, FailedEncodeDoesNotBringTheSessionBack) {
  TempDir dir;
  ExportSessionRegistry reg;
  ASSERT_TRUE(reg.start(request("s", 2, 2, "png", std::nullopt, 1, dir / "gone" / "x.png")));
  auto r = reg.finalize("s");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "Export error: Parent directory does not exist");
  EXPECT_FALSE(reg.contains("s"));
  EXPECT_FALSE(fs::exists(dir / "gone"));
}

TEST(ExportSessions, DamagedRegistryRefusesEverythingButCancel) {
  ExportSessionRegistry reg;
  ASSERT_TRUE(reg.start(request("s", 2, 2, "png")));
  // The exception passes through with_sessions to the caller and marks the registry as damaged for
  // the calls that follow.
  EXPECT_THROW((void)reg.with_sessions([](ExportSessionRegistry::Sessions&) { throw std::runtime_error("boom"); }),
               std::runtime_error);
  const std::string damaged = "Export error: Session registry lock failed: poisoned lock: another task failed inside";
  auto s = reg.start(request("t", 2, 2, "png"));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().to_string(), damaged);
  auto a = reg.append({"s", 0, 0, 1, 1}, Px{1, 2, 3, 4});
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().to_string(), damaged);
  auto f = reg.finalize("s");
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().to_string(), damaged);
  // Cancel has no result to report through, so on a damaged registry it must simply return without
  // throwing.
  reg.cancel("s");  // silent
  // The size check still comes first, before the registry is touched.
  auto bad = reg.append({"s", 0, 0, 1, 1}, {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "Export error: Invalid tile buffer size: got 0, expected 4");
}

// Eight threads write the same 64 rows of two sessions, so both the counters and the pixels are
// contended. Which thread's row survives is not fixed, and only the wholeness of a row is checked.
TEST(ExportSessions, ConcurrentAppendsAreAllCounted) {
  ExportSessionRegistry reg;
  constexpr uint32_t kThreads = 8, kRows = 64, kWidth = 256;
  ASSERT_TRUE(reg.start(request("a", kWidth, kRows, "jpeg", std::nullopt, kThreads * kRows)));
  ASSERT_TRUE(reg.start(request("b", kWidth, kRows, "png", std::nullopt, kThreads * kRows)));
  std::vector<std::thread> threads;
  // The loop variable t is captured by value, because it changes while the threads are already
  // running.
  for (uint32_t t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      std::vector<uint8_t> row(kWidth * 4, uint8_t(t));
      // Opaque alpha makes each append replace the row; on the JPEG canvas a lower alpha would mix
      // in what an earlier thread wrote.
      for (size_t i = 3; i < row.size(); i += 4) row[i] = 255;
      for (uint32_t y = 0; y < kRows; ++y) {
        (void)reg.append({"a", 0, y, kWidth, 1}, row);
        (void)reg.append({"b", 0, y, kWidth, 1}, row);
      }
    });
  for (auto& th : threads) th.join();
  for (const char* id : {"a", "b"}) {
    // An empty tile leaves the canvas alone but returns the progress record, and counts itself: 8
    // * 64 + 1 = 513.
    auto p = reg.append({id, 0, 0, 0, 0}, {});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->tiles_done, uint64_t{kThreads} * kRows + 1) << id;
    // Each row was written whole by one thread: no torn rows.
    auto canvas = canvas_of(reg, id);
    for (uint32_t y = 0; y < kRows; ++y)
      for (uint32_t x = 1; x < kWidth; ++x) ASSERT_EQ(canvas[(y * kWidth + x) * 4], canvas[y * kWidth * 4]) << id << y;
  }
}

TEST(ExportSessions, WebpWiderThanTheEncoderCanWriteIsRefusedAtStart) {
  ExportSessionRegistry reg;
  const std::string too_large = "Export error: WebP encode failed: picture dimension too large (at most 16383px per side)";
  // All three sizes pass the general limits, including 16384x4096 with exactly the largest pixel
  // count, so only the WebP limit of 16383 can refuse them. The mixed-case format name is still
  // recognised.
  for (auto [w, h] : {std::pair{16384u, 1u}, std::pair{1u, 16384u}, std::pair{16384u, 4096u}}) {
    auto r = reg.start(request("w", w, h, "WebP"));
    ASSERT_FALSE(r) << w << "x" << h;
    EXPECT_EQ(r.error().to_string(), too_large);
    EXPECT_FALSE(reg.contains("w"));
  }
  // The general limits keep their own texts and come first.
  auto r = reg.start(request("w", 16385, 1, "webp"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "Export error: Dimension exceeds limit: 16385x1 (maximum allowed side is 16384px)");
  // One pixel less in width is enough: 16383 * 4096 also stays below the pixel limit.
  EXPECT_TRUE(reg.start(request("w", 16383, 4096, "webp")));
  EXPECT_TRUE(reg.start(request("p", 16384, 1, "png"))) << "other formats keep the full side";
}

TEST(ExportSessions, NewSessionsBeyondTheMemoryBudgetAreRefused) {
  // Budget of three 4x4 canvases (64 bytes each).
  ExportSessionRegistry reg(192);
  // After these two starts 128 of the 192 bytes are held. Session c needs 8 * 4 * 4 = 128 more,
  // which would make 256.
  ASSERT_TRUE(reg.start(request("a", 4, 4, "png")));
  ASSERT_TRUE(reg.start(request("b", 4, 4, "png")));
  auto r = reg.start(request("c", 8, 4, "png"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(),
            "Export error: Export sessions would exceed their memory budget: this session needs 128 bytes, open "
            "sessions hold 128 of 192 bytes; finish or cancel them first");
  EXPECT_FALSE(reg.contains("c"));
  // Replacing a session frees its own canvas first.
  EXPECT_TRUE(reg.start(request("b", 8, 4, "png")));
  // Session b now holds 128 bytes and a holds 64, so the budget is exactly used up and even 64
  // more bytes are refused.
  EXPECT_FALSE(reg.start(request("c", 4, 4, "png")));
  reg.cancel("a");
  EXPECT_TRUE(reg.start(request("c", 4, 4, "png")));
  // A finalized session gives its memory back, whatever the encode's outcome.
  EXPECT_FALSE(reg.finalize("b"));
  // The finalize above fails because the default target has no parent folder, yet b's 128 bytes
  // are free again: c's 64 and d's 128 fill the budget exactly.
  EXPECT_TRUE(reg.start(request("d", 8, 4, "png")));
}

TEST(ExportSessions, APageThatReloadsLeavesNoSessionBehind) {
  ExportSessionRegistry reg(192);
  // Read before the page ends, because end_page_sessions makes this value stale and later starts
  // are compared with it.
  const uint64_t page = reg.page_generation();
  auto stamped = [](StartSessionRequest r, uint64_t generation) {
    r.page_generation = generation;
    return r;
  };
  ASSERT_TRUE(reg.start(stamped(request("a", 4, 4, "png"), page)));
  ASSERT_TRUE(reg.start(stamped(request("b", 8, 4, "png"), page)));
  // Drops both sessions, which together held the full 64 + 128 = 192 bytes.
  reg.end_page_sessions();
  EXPECT_FALSE(reg.contains("a"));
  EXPECT_FALSE(reg.contains("b"));
  auto p = reg.append({"a", 0, 0, 1, 1}, Px{1, 2, 3, 255});
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().to_string(), "Export error: Export session not found: a");
  // A start the old page sent before it reloaded, still in flight, inserts nothing.
  auto late = reg.start(stamped(request("c", 4, 4, "png"), page));
  // The budget is empty by now and c would need only 64 bytes, so the refusal comes from the old
  // generation alone.
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().to_string(), "Export error: Export session not found: c (the page that started it has reloaded)");
  EXPECT_FALSE(reg.contains("c"));
  // The new page has the whole budget.
  EXPECT_TRUE(reg.start(stamped(request("d", 12, 4, "png"), reg.page_generation())));
}
