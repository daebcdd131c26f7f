// Timing program for the export engine.
//
//   nuvra_export_bench canvas W H RAW          writes the benchmark canvas as raw RGBA
//   nuvra_export_bench encode FORMAT RAW W H OUT   encode_and_write_image on that canvas
//   nuvra_export_bench tiles                   64 tiles of 1024x1024 into 8192x8192, against memcpy
//
// Each encode runs in its own process so that its peak RSS (printed, from
// getrusage) belongs to that one export. The canvas is loaded straight into the
// buffer the exporter takes over, as the tiled export's own canvas would be.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "export/encode.hpp"
#include "export/session.hpp"

using namespace nuvra;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// ru_maxrss is the high-water mark of the whole process, in KiB on Linux. It does not fall when
// memory is freed, so a later reading is at least as high as an earlier one.
long peak_rss_kib() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// Linear congruential generator whose arithmetic wraps at 32 bits. One seed gives one sequence, so
// the canvas and the tiles come out the same on each run.
struct Lcg {
  uint32_t s;
  uint32_t next() { return s = s * 1664525u + 1013904223u; }
};

// A moodboard-like picture: a dark opaque board, photographs (smooth shading
// with sensor-like noise), flat cards, strokes of text, and a transparent margin.
void paint_canvas(uint8_t* px, uint32_t w, uint32_t h) {
  for (size_t i = 0; i < size_t{w} * h; ++i) {
    px[i * 4 + 0] = 0x0F, px[i * 4 + 1] = 0x11, px[i * 4 + 2] = 0x17, px[i * 4 + 3] = 255;
  }
  Lcg rng{12345};
  // Clips the rectangle to the canvas and passes shade the pixel's address and its position inside
  // the rectangle. Shade runs for visible pixels only, so with photographs the clipping also
  // decides how many random draws are used up before the next shape.
  auto rect = [&](uint32_t x0, uint32_t y0, uint32_t rw, uint32_t rh, auto&& shade) {
    for (uint32_t y = y0; y < std::min(h, y0 + rh); ++y)
      for (uint32_t x = x0; x < std::min(w, x0 + rw); ++x) shade(px + (size_t{y} * w + x) * 4, x - x0, y - y0);
  };
  for (int i = 0; i < 48; ++i) {
    // For w = 8192 the width lies between 512 and 2149. Both w and h have to be at least 5, or the
    // remainder would divide by zero.
    uint32_t rw = w / 16 + rng.next() % (w / 5), rh = h / 16 + rng.next() % (h / 5);
    uint32_t x0 = rng.next() % w, y0 = rng.next() % h;
    uint8_t base[3] = {uint8_t(rng.next()), uint8_t(rng.next()), uint8_t(rng.next())};
    int kind = i % 3;
    if (kind == 0) {  // photograph
      float fx = 0.002f + (rng.next() % 100) * 0.0001f, fy = 0.003f + (rng.next() % 100) * 0.0001f;
      rect(x0, y0, rw, rh, [&](uint8_t* p, uint32_t x, uint32_t y) {
        float v = 0.5f + 0.25f * std::sin(x * fx) + 0.25f * std::cos(y * fy + x * fx * 0.5f);
        // The top three bits give 0 to 7, so the noise runs from -4 to 3. It is drawn once per
        // pixel and shared by the three channels, which changes brightness and not hue.
        int noise = int(rng.next() >> 29) - 4;
        // v stays within 0 and 1, and the last term lifts green by up to 40 and blue by up to 80.
        // With base 200, v 0.5 and noise 3, blue is 100 + 3 + 40 = 143. The clamp stops sums
        // outside a byte from wrapping.
        for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::clamp(int(base[c] * v + noise + 40 * c * v), 0, 255));
        p[3] = 255;
      });
    } else if (kind == 1) {  // flat card
      rect(x0, y0, rw, rh, [&](uint8_t* p, uint32_t, uint32_t) { p[0] = base[0], p[1] = base[1], p[2] = base[2], p[3] = 255; });
    } else {  // text lines
      rect(x0, y0, rw, rh, [&](uint8_t* p, uint32_t x, uint32_t y) {
        // Ink fills the first 14 rows of each 24-row line. The multiplication hashes 9-pixel
        // cells, and those whose top three bits are zero stay blank like spaces; the last test
        // leaves out one pixel in four.
        bool ink = (y % 24) < 14 && ((x / 9 + y / 24) * 2654435761u >> 29) != 0 && ((x ^ y) & 3) != 0;
        uint8_t v = ink ? 30 : 245;
        p[0] = p[1] = p[2] = v, p[3] = 255;
      });
    }
  }
  // A transparent margin of 2% along the right edge.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = w - w / 50; x < w; ++x) std::memset(px + (size_t{y} * w + x) * 4, 0, 4);
}

int cmd_canvas(uint32_t w, uint32_t h, const char* path) {
  std::vector<uint8_t> px(size_t{w} * h * 4);
  paint_canvas(px.data(), w, h);
  FILE* f = std::fopen(path, "wb");
  // fclose is tested too, because buffered bytes may reach the disk, and fail, only there.
  if (!f || std::fwrite(px.data(), 1, px.size(), f) != px.size() || std::fclose(f) != 0) {
    std::perror(path);
    return 1;
  }
  return 0;
}

// Loops because read may return less than asked. End of file and an error both stop it, and the
// final size test tells a full buffer from a short one; bytes beyond the buffer's size are not
// looked at.
bool read_exact(const char* path, PixelBuffer& buf) {
  int fd = ::open(path, O_RDONLY);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < buf.size()) {
    ssize_t n = ::read(fd, buf.data() + done, buf.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  ::close(fd);
  return done == buf.size();
}

int cmd_encode(const char* format_text, const char* raw, uint32_t w, uint32_t h, const char* out) {
  auto format = parse_export_format(format_text);
  if (!format) return std::fprintf(stderr, "%s\n", format.error().to_string().c_str()), 1;
  PixelBuffer px = PixelBuffer::uninitialized(size_t{w} * h * 4);
  if (!read_exact(raw, px)) return std::fprintf(stderr, "cannot read %s\n", raw), 1;
  // Read once the canvas is in memory, so the gap between this and the later peak is what the
  // export added.
  const long before = peak_rss_kib();
  const auto t = Clock::now();
  // The buffer is moved in and must not be used afterwards. The time covers encoding and writing
  // the file.
  auto r = encode_and_write_image(std::move(px), w, h, *format, 90,
                                  parse_background_color(std::nullopt, default_background_alpha(*format)), out);
  const double secs = seconds_since(t);
  if (!r) return std::fprintf(stderr, "%s\n", r.error().to_string().c_str()), 1;
  std::printf("format=%s seconds=%.3f bytes=%llu canvas_rss_kib=%ld peak_rss_kib=%ld\n", format_text, secs,
              static_cast<unsigned long long>(r->bytes_written), before, peak_rss_kib());
  return 0;
}

// Best of five: the first pass also pays for faulting the pages in.
template <class F>
double best_of(F&& f) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    auto t = Clock::now();
    f();
    best = std::min(best, seconds_since(t));
  }
  return best;
}

int cmd_tiles() {
  constexpr uint32_t kSide = 8192, kTile = 1024, kGrid = kSide / kTile;
  std::vector<PixelBuffer> tiles;
  for (uint32_t i = 0; i < kGrid * kGrid; ++i) {
    tiles.push_back(PixelBuffer::uninitialized(size_t{kTile} * kTile * 4));
    Lcg rng{i + 1};
    uint8_t* p = tiles.back().data();
    for (size_t k = 0; k < size_t{kTile} * kTile; ++k) {
      uint32_t v = rng.next();
      p[k * 4] = uint8_t(v), p[k * 4 + 1] = uint8_t(v >> 8), p[k * 4 + 2] = uint8_t(v >> 16), p[k * 4 + 3] = 255;
    }
  }
  const double gib = double(kSide) * kSide * 4 / (1024.0 * 1024 * 1024);

  PixelBuffer target = PixelBuffer::zeroed(size_t{kSide} * kSide * 4);
  const double copy = best_of([&] {
    for (uint32_t t = 0; t < kGrid * kGrid; ++t) {
      // Tiles are numbered row by row, 8 to a row: tile 10 goes to x = 2048, y = 1024.
      const uint32_t tx = (t % kGrid) * kTile, ty = (t / kGrid) * kTile;
      for (uint32_t r = 0; r < kTile; ++r)
        std::memcpy(target.data() + ((size_t{ty} + r) * kSide + tx) * 4, tiles[t].data() + size_t{r} * kTile * 4,
                    size_t{kTile} * 4);
    }
  });
  std::printf("memcpy of the same rows: %.3f s (%.1f GiB/s)\n", copy, gib / copy);

  auto run = [&](const char* label, const char* format, const char* background, bool translucent_edges) {
    ExportSessionRegistry registry;
    StartSessionRequest req{"bench", kSide, kSide, format, std::nullopt,
                            background ? std::optional<std::string>(background) : std::nullopt, "/tmp/unused.png",
                            kGrid * kGrid};
    if (!registry.start(req)) return;
    if (translucent_edges)  // anti-aliased edges: one translucent pixel in 64
      for (auto& tile : tiles)
        for (size_t k = 0; k < tile.size() / 4; k += 64) tile.data()[k * 4 + 3] = 128;
    // Each of the five passes places the same 64 tiles in the one session, so append has to accept
    // a position that is already filled; a refusal aborts the program.
    const double secs = best_of([&] {
      for (uint32_t t = 0; t < kGrid * kGrid; ++t) {
        TileRequest tile{"bench", (t % kGrid) * kTile, (t / kGrid) * kTile, kTile, kTile};
        if (!registry.append(tile, tiles[t].span())) std::abort();
      }
    });
    std::printf("%-44s %.3f s (%.1f GiB/s, %.2fx memcpy)\n", label, secs, gib / secs, secs / copy);
  };
  // Every append first decodes its Base64 payload (outside the registry lock).
  std::string text(4 * ((tiles[0].size() + 2) / 3) + 1, '\0');
  // EVP_EncodeBlock ends its output with a NUL that its return value leaves out. The buffer
  // therefore has one byte more than the 5,592,408 characters for a 4 MiB tile, and the resize
  // drops it.
  text.resize(size_t(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), tiles[0].data(), int(tiles[0].size()))));
  const double decode = best_of([&] {
    for (uint32_t t = 0; t < kGrid * kGrid; ++t)
      if (!decode_pixel_payload(text)) std::abort();
  });
  std::printf("%-44s %.3f s (%.1f GiB/s of pixels)\n", "decode 64 Base64 tile payloads:", decode, gib / decode);

  run("place tiles, transparent session (png):", "png", nullptr, false);
  run("place tiles, opaque session (jpeg), opaque:", "jpeg", nullptr, false);
  // Has to stay last: it lowers alpha values in the shared tiles and does not restore them, so a
  // run after it would no longer get opaque input.
  run("place tiles, opaque session, 1/64 blended:", "jpeg", nullptr, true);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  // argc includes the program and command names, so three values make 5 and the five of encode
  // make 7. Another count falls through to the usage text and exit code 2, while a failed command
  // returns 1.
  if (cmd == "canvas" && argc == 5) return cmd_canvas(std::stoul(argv[2]), std::stoul(argv[3]), argv[4]);
  if (cmd == "encode" && argc == 7)
    return cmd_encode(argv[2], argv[3], std::stoul(argv[4]), std::stoul(argv[5]), argv[6]);
  if (cmd == "tiles") return cmd_tiles();
  std::fprintf(stderr, "usage: %s canvas W H RAW | encode FORMAT RAW W H OUT | tiles\n", argv[0]);
  return 2;
}
