// Save and load of a board file of about 20 MB, shaped like a real project:
// pictures as data URLs (each stored twice, in its board record and in the
// top-level items) among a few hundred small items.
//
//   nuvra_board_bench [--benchmark_filter=...]
//
// The folder for the files is made under $TMPDIR (default /tmp), so the save
// figures include flushing to that disk.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "commands/board_storage.hpp"
#include "core/fs_util.hpp"

namespace fs = std::filesystem;
using namespace nuvra;

namespace {

std::string base64_noise(std::size_t n, std::mt19937& rng) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s(n, 'A');
  for (auto& c : s) c = alphabet[rng() % 64];
  return s;
}

std::string items_json(std::mt19937& rng) {
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    out += "\n    {\"id\": \"el-img-" + std::to_string(i) + "\", \"kind\": \"image\", \"x\": " + std::to_string(i * 340) +
           ", \"y\": 80, \"w\": 320, \"h\": 213.5, \"src\": \"data:image/webp;base64," +
           base64_noise(1'230'000, rng) + "\"},";
  }
  for (int i = 0; i < 400; ++i) {
    out += "\n    {\"id\": \"el-n-" + std::to_string(i) +
           "\", \"kind\": \"sticky\", \"x\": 12.5, \"y\": -40.25, \"w\": 220, \"h\": 220, \"text\": \"Note "
           "\\u00e9 with a line\\nand more text, caf\xC3\xA9 \xE2\x9C\xA8\", \"bg\": \"#b289ef\"}";
    out += i + 1 < 400 ? "," : "";
  }
  return out + "\n  ]";
}

const std::string& document() {
  static const std::string doc = [] {
    std::mt19937 rng(42);
    std::string items = items_json(rng);
    return "{\n  \"schemaVersion\": \"1.0.0\",\n  \"id\": \"nuvra-board-current\",\n  \"title\": \"Bench\",\n"
           "  \"theme\": \"dark\",\n  \"projectName\": \"Project 1\",\n  \"boards\": [\n    {\"id\": \"board-1\", "
           "\"name\": \"Bench\", \"items\": " +
           items +
           ", \"connections\": [], \"panX\": 0, \"panY\": 0, \"zoom\": 1, \"createdAt\": 1718000000000, "
           "\"updatedAt\": 1718000000000}\n  ],\n  \"activeBoardId\": \"board-1\",\n  \"createdAt\": "
           "1718000000000,\n  \"updatedAt\": 1718000000001,\n  \"items\": " +
           items + ",\n  \"connections\": [],\n  \"viewport\": {\"panX\": 0, \"panY\": 0, \"zoom\": 1},\n  \"queue\": []\n}";
  }();
  return doc;
}

struct Folder {
  fs::path path;
  Folder() {
    std::string tmpl = (fs::temp_directory_path() / "nuvra-board-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

void BM_HeaderCheck(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto h = validate_board_schema(doc);
    if (!h) state.SkipWithError(h.error().to_string().c_str());
    benchmark::DoNotOptimize(h);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
  state.counters["doc_MB"] = static_cast<double>(doc.size()) / 1e6;
}

// Steady state: a board file and five backups already there, so every save
// also drops the oldest backup and moves the others up.
void BM_Save(benchmark::State& state) {
  Folder dir;
  fs::path board = dir.path / std::string(kBoardFileName);
  const std::string& doc = document();
  for (int i = 0; i < 6; ++i) (void)save_board_file(board, doc);
  for (auto _ : state) {
    auto r = save_board_file(board, doc);
    if (!r) state.SkipWithError(r.error().to_string().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

// The write alone (temporary file, flush, rename), for comparison with BM_Save.
void BM_WriteOnly(benchmark::State& state) {
  Folder dir;
  fs::path target = dir.path / "plain.json";
  const std::string& doc = document();
  for (auto _ : state) {
    auto r = write_file_atomic(target, doc);
    if (!r) state.SkipWithError(r.error().to_string().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_Load(benchmark::State& state) {
  Folder dir;
  fs::path board = dir.path / std::string(kBoardFileName);
  const std::string& doc = document();
  if (!save_board_file(board, doc)) state.SkipWithError("setup save failed");
  for (auto _ : state) {
    auto r = load_board_state_blocking(board);
    if (!r || !r->has_value()) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

}  // namespace

BENCHMARK(BM_HeaderCheck)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
