// Run: build/nuvra_fonts_bench
// "Installed": the fonts of this machine, as the app sees them.
// "Fixture2000": a fontconfig configuration of its own with 2,000 families
// (links to one DejaVu face, each renamed at scan time), cache already built.
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fonts.hpp"

namespace fs = std::filesystem;

static void list_once(benchmark::State& state, size_t expect_at_least) {
  size_t n = 0;
  for (auto _ : state) {
    auto families = nuvra::platform::list_font_families();
    if (!families) {
      state.SkipWithError(families.error().to_string().c_str());
      return;
    }
    n = families->size();
    benchmark::DoNotOptimize(families);
  }
  if (n < expect_at_least) state.SkipWithError("fewer families than expected");
  state.counters["families"] = static_cast<double>(n);
}

static void Installed(benchmark::State& state) {
  ::unsetenv("FONTCONFIG_FILE");
  FcInitReinitialize();
  list_once(state, 1);
}
BENCHMARK(Installed)->Unit(benchmark::kMillisecond);

struct RemoveOnExit {
  fs::path path;
  ~RemoveOnExit() { fs::remove_all(path); }
};

static fs::path make_fixture(int families) {
  static RemoveOnExit cleanup;
  fs::path root = fs::temp_directory_path() / ("nuvra-fonts-bench-" + std::to_string(::getpid()));
  fs::remove_all(root);
  cleanup.path = root;
  fs::create_directories(root / "fonts");
  std::ofstream conf(root / "fonts.conf");
  conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig><dir>"
       << (root / "fonts").string() << "</dir><cachedir>" << (root / "cache").string() << "</cachedir>\n";
  for (int i = 0; i < families; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%04d.ttf", i);
    fs::create_symlink("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", root / "fonts" / name);
    conf << "<match target=\"scan\"><test name=\"file\"><string>" << (root / "fonts" / name).string()
         << "</string></test><edit name=\"family\" mode=\"assign_replace\"><string>Fixture Family " << i
         << "</string></edit></match>\n";
  }
  conf << "</fontconfig>\n";
  return root;
}

static fs::path fixture2000() {
  static fs::path root = make_fixture(2000);
  return root;
}

static void Fixture2000(benchmark::State& state) {
  fs::path root = fixture2000();
  ::setenv("FONTCONFIG_FILE", (root / "fonts.conf").c_str(), 1);
  FcInitReinitialize();
  nuvra::platform::list_font_families();  // first scan writes the cache
  list_once(state, 2000);
}
BENCHMARK(Fixture2000)->Unit(benchmark::kMillisecond);

// The first listing after a configuration reload (fonts installed since the
// last refresh): configuration parse plus cache load.
static void Fixture2000AfterReload(benchmark::State& state) {
  fs::path root = fixture2000();
  ::setenv("FONTCONFIG_FILE", (root / "fonts.conf").c_str(), 1);
  FcInitReinitialize();
  nuvra::platform::list_font_families();
  for (auto _ : state) {
    FcInitReinitialize();
    auto families = nuvra::platform::list_font_families();
    benchmark::DoNotOptimize(families);
  }
}
BENCHMARK(Fixture2000AfterReload)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
