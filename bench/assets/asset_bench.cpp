// What the asset store spends on a maximum-size image before it writes:
// SHA-256 of the bytes plus format sniffing and the header read, against
// SHA-256 alone. Reported in MB/s of input.
#include <benchmark/benchmark.h>
#include <png.h>

#include <string>
#include <vector>

#include "assets/asset_store.hpp"

namespace {

// A real PNG header and image, padded after its end to exactly 25 MiB.
std::string make_input() {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Appends each chunk libpng hands over to the string, so the PNG is built in memory. The flush
  // callback is empty but has to be given: for a null one libpng falls back to its own, which
  // takes the io pointer for a FILE*.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep d, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(d), n);
      },
      [](png_structp) {});
  // One byte a pixel makes 4096 * 4096 = 16 MiB of samples. Even if deflate saves nothing, the PNG
  // stays below 25 MiB, so the resize at the end pads it and cuts nothing.
  png_set_IHDR(png, info, 4096, 4096, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  std::vector<png_byte> row(4096);
  uint32_t seed = 12345;
  for (int y = 0; y < 4096; ++y) {
    // Takes the top byte because the low bits of such a generator repeat with short periods, which
    // deflate could shrink. The fixed seed gives the same pixels on each run.
    for (auto& b : row) b = static_cast<png_byte>((seed = seed * 1103515245u + 12345u) >> 24);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  out.resize(nuvra::kMaxAssetBytes, '\x5a');
  return out;
}

const std::string& input() {
  // Built on the first call and kept. The benchmarks call this before their timing loop, so
  // encoding the PNG is not measured.
  static const std::string bytes = make_input();
  return bytes;
}

void BM_Sha256Only(benchmark::State& state) {
  const std::string& bytes = input();
  for (auto _ : state) benchmark::DoNotOptimize(nuvra::sha256_hex_of_bytes(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

void BM_SniffInspectAndHash(benchmark::State& state) {
  const std::string& bytes = input();
  for (auto _ : state) {
    auto format = nuvra::sniff_image_format(bytes);
    auto dims = nuvra::inspect_image_dimensions(*format, bytes);
    if (!dims) state.SkipWithError("header not read");
    benchmark::DoNotOptimize(nuvra::sha256_hex_of_bytes(bytes));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

void BM_SniffAndInspectOnly(benchmark::State& state) {
  const std::string& bytes = input();
  for (auto _ : state) {
    auto format = nuvra::sniff_image_format(bytes);
    benchmark::DoNotOptimize(nuvra::inspect_image_dimensions(*format, bytes));
  }
  // Counts the whole input per iteration although nothing is hashed here, so the rate is on the
  // same scale as the others.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

// A 25 MiB SVG that passes every rule: each rule searches the whole text.
void BM_SvgSniffAndHash(benchmark::State& state) {
  static const std::string svg = [] {
    std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\">";
    const std::string rect = "<rect x=\"1\" y=\"2\" width=\"3\" height=\"4\" fill=\"#a0b0c0\"/>\n";
    while (s.size() + rect.size() + 6 < nuvra::kMaxAssetBytes) s += rect;
    // The loop keeps 6 bytes free for this tag: 40 bytes of opening tag, 468,113 rects of 56 bytes
    // and these 6 make 26,214,374, just 26 below 25 MiB.
    s += "</svg>";
    return s;
  }();
  for (auto _ : state) {
    auto format = nuvra::sniff_image_format(svg);
    if (!format) state.SkipWithError("svg refused");
    benchmark::DoNotOptimize(nuvra::sha256_hex_of_bytes(svg));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(svg.size()));
}

}  // namespace

BENCHMARK(BM_Sha256Only)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SniffInspectAndHash)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SniffAndInspectOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SvgSniffAndHash)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
