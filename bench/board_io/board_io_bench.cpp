// Board file I/O with a project file of about 50 MB, built the way the page
// writes it (two-space indentation, the shape of tests/fixtures/board): the
// fixture's boards and items, plus pictures as data URLs (each stored twice,
// in the active board and in the top-level items) and a few hundred small
// items.
//
//   nuvra_board_io_bench [--benchmark_filter=...] [--benchmark_repetitions=N]
//
// Files go to a fresh folder under $TMPDIR (default /tmp), so every figure
// includes flushing to that disk. SaveVsBaseline alternates one save with one
// plain write of the same bytes and reports both times and their ratio, so
// the two see the same disk state.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

#include "commands/board_storage.hpp"
#include "core/fs_util.hpp"

namespace fs = std::filesystem;
using namespace nuvra;
using ojson = nlohmann::ordered_json;

namespace {

constexpr std::size_t kTargetBytes = 50'000'000;

std::string base64_noise(std::size_t n, std::mt19937& rng) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s(n, 'A');
  for (auto& c : s) c = alphabet[rng() % 64];
  return s;
}

std::string read_fixture() {
  std::ifstream in(fs::path(NUVRA_TEST_DATA) / "board" / "project-v1.json", std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the board fixture");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The fixture grown to about kTargetBytes: pictures between 0.4 and 3 MB of
// base64 (the page stores each dropped image as a data URL) and 400 notes.
const std::string& document() {
  static const std::string doc = [] {
    ojson d = ojson::parse(read_fixture());
    std::mt19937 rng(42);
    ojson items = d["items"];
    for (int i = 0; i < 400; ++i) {
      items.push_back({{"id", "el-note-" + std::to_string(i)}, {"kind", "sticky"}, {"x", 12.5 * i}, {"y", -40.25},
                       {"w", 220}, {"h", 220}, {"text", "Note \u00e9 with a line\nand \"more\" text, caf\u00e9 \u2728"},
                       {"bg", "#b289ef"}});
    }
    // Each picture is stored twice; stop once the pictures fill the target.
    std::size_t budget = kTargetBytes / 2 - ojson(items).dump(2).size() - d.dump(2).size() / 2;
    for (int i = 0; budget > 0; ++i) {
      std::size_t n = std::min<std::size_t>(budget, 400'000 + rng() % 2'600'000) / 4 * 4;
      if (n < 1024) break;
      items.push_back({{"id", "el-img-" + std::to_string(i)}, {"kind", "image"}, {"x", 340 * i}, {"y", 80},
                       {"w", 320}, {"h", 213.5},
                       {"src", "data:image/png;base64,iVBORw0KGgoAAAANSUhEUg" + base64_noise(n, rng)}});
      budget -= std::min(budget, n + 200);
    }
    d["items"] = items;
    d["boards"][0]["items"] = items;
    return d.dump(2);
  }();
  return doc;
}

struct Folder {
  fs::path path;
  Folder() {
    std::string tmpl = (fs::temp_directory_path() / "nuvra-board-io-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// What any careful save of these bytes costs at least: a fresh temporary file
// written and flushed, renamed over the target, the folder flushed, and the
// replaced version kept as a backup by a hard link (as the board save does),
// which drops the backup before it, so the folder stays the same size.
bool plain_write_with_backup(const fs::path& target, const std::string& bytes) {
  static unsigned counter = 0;
  fs::path temp = target;
  temp += ".tmp." + std::to_string(++counter);
  fs::path backup = target;
  backup += ".bak";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n <= 0) return ::close(fd), false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return ::close(fd), false;
  ::close(fd);
  ::unlink(backup.c_str());
  if (::link(target.c_str(), backup.c_str()) != 0 && errno != ENOENT) return false;
  if (::rename(temp.c_str(), target.c_str()) != 0) return false;
  int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  ::fsync(dir);
  ::close(dir);
  return true;
}

void set_bytes(benchmark::State& state, std::size_t size) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["doc_MB"] = static_cast<double>(size) / 1e6;
}

void BM_HeaderCheck(benchmark::State& state) {
  const std::string& doc = document();
  double seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto h = validate_board_schema(doc);
    seconds += ms_since(t0) / 1e3;
    if (!h) state.SkipWithError(h.error().to_string().c_str());
    benchmark::DoNotOptimize(h);
  }
  set_bytes(state, doc.size());
  state.counters["MB_per_s"] = static_cast<double>(doc.size()) * static_cast<double>(state.iterations()) / 1e6 / seconds;
}

// The same check by the event reader alone: what every check cost before the
// fast reader, and what a refused document still costs.
void BM_HeaderCheckEventReader(benchmark::State& state) {
  const std::string& doc = document();
  double seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto h = validate_board_schema_reference(doc);
    seconds += ms_since(t0) / 1e3;
    if (!h) state.SkipWithError(h.error().to_string().c_str());
    benchmark::DoNotOptimize(h);
  }
  set_bytes(state, doc.size());
  state.counters["MB_per_s"] = static_cast<double>(doc.size()) * static_cast<double>(state.iterations()) / 1e6 / seconds;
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
  set_bytes(state, doc.size());
}

// The plain write alone (no backup kept): the replaced file is dropped.
void BM_PlainWrite(benchmark::State& state) {
  Folder dir;
  fs::path target = dir.path / "plain.json";
  const std::string& doc = document();
  for (int i = 0; i < 3; ++i) (void)write_file_atomic(target, doc);
  for (auto _ : state) {
    if (auto r = write_file_atomic(target, doc); !r) state.SkipWithError(r.error().to_string().c_str());
  }
  set_bytes(state, doc.size());
}

void BM_PlainWriteWithBackup(benchmark::State& state) {
  Folder dir;
  fs::path target = dir.path / "plain.json";
  const std::string& doc = document();
  for (int i = 0; i < 3; ++i) (void)plain_write_with_backup(target, doc);
  for (auto _ : state) {
    if (!plain_write_with_backup(target, doc)) state.SkipWithError("plain write failed");
  }
  set_bytes(state, doc.size());
}

// One save and one plain write per iteration; the reported time is the save.
void BM_SaveVsBaseline(benchmark::State& state) {
  Folder dir;
  fs::path board = dir.path / std::string(kBoardFileName);
  fs::path plain = dir.path / "plain.json";
  const std::string& doc = document();
  for (int i = 0; i < 6; ++i) (void)save_board_file(board, doc);
  for (int i = 0; i < 3; ++i) (void)plain_write_with_backup(plain, doc);
  double save_ms = 0, plain_ms = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (!plain_write_with_backup(plain, doc)) state.SkipWithError("plain write failed");
    plain_ms += ms_since(t0);
    t0 = std::chrono::steady_clock::now();
    auto r = save_board_file(board, doc);
    double s = ms_since(t0);
    if (!r) state.SkipWithError(r.error().to_string().c_str());
    save_ms += s;
    state.SetIterationTime(s / 1e3);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["save_ms"] = save_ms / n;
  state.counters["baseline_ms"] = plain_ms / n;
  state.counters["ratio"] = plain_ms > 0 ? save_ms / plain_ms : 0;
  set_bytes(state, doc.size());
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
  set_bytes(state, doc.size());
}

}  // namespace

BENCHMARK(BM_HeaderCheck)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HeaderCheckEventReader)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PlainWriteWithBackup)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SaveVsBaseline)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
