// What the board file must survive: reads that fail for a passing reason,
// things that are not files in its place, and a crash at any step of a save.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "board_test_support.hpp"
#include "commands/board_storage.hpp"

using namespace nuvra;
using namespace nuvra::testing;
namespace fs = std::filesystem;

namespace {

struct BoardFaults : ::testing::Test {
  TempDir dir;
  fs::path board = dir / "nuvra_board_v1.json";
  fs::path bak(int n) const { return dir / ("nuvra_board_v1.bak." + std::to_string(n)); }

  // Every entry with its bytes; entries that are not plain files by their type
  // only, since reading a FIFO would block.
  std::map<std::string, std::string> listing() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      auto t = e.symlink_status().type();
      out[e.path().filename().string()] = t == fs::file_type::regular   ? slurp(e.path())
                                          : t == fs::file_type::symlink ? "<link>"
                                          : t == fs::file_type::fifo    ? "<fifo>"
                                                                        : "<other>";
    }
    return out;
  }

  bool any_quarantined() const {
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().starts_with("nuvra_board_v1.corrupt.")) return true;
    return false;
  }
};

// Runs F on another thread; if it has not returned after a generous wait,
// UNBLOCK is called (so that the thread can end) and the answer is empty.
template <class F>
std::optional<Result<std::optional<BoardLoadResult>>> without_hanging(F f, std::function<void()> unblock) {
  auto done = std::async(std::launch::async, f);
  if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return done.get();
  unblock();
  done.wait();
  return std::nullopt;
}

}  // namespace

TEST_F(BoardFaults, AReadThatFailsAnswersAnErrorAndLeavesTheFileWhereItIs) {
  spit(board, board_doc("healthy"));
  spit(bak(1), board_doc("older"));
  const auto before = snapshot(dir.path());

  // A real passing failure: no descriptor is left for the open.
  int lowest_free = ::dup(0);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  struct rlimit old_limit {};
  ::getrlimit(RLIMIT_NOFILE, &old_limit);
  struct rlimit tight = old_limit;
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  auto loaded = load_board_state_blocking(board);
  ::setrlimit(RLIMIT_NOFILE, &old_limit);

  ASSERT_FALSE(loaded) << "a load that could not read the file must not answer a board";
  EXPECT_EQ(loaded.error().to_string(), "Filesystem I/O error: Too many open files (os error 24)");
  EXPECT_EQ(snapshot(dir.path()), before) << "nothing quarantined, nothing restored";

  auto again = load_board_state_blocking(board);
  ASSERT_TRUE(again && again->has_value());
  EXPECT_EQ((*again)->content, board_doc("healthy"));
  EXPECT_FALSE((*again)->isRecovered);
}

TEST_F(BoardFaults, SomethingOtherThanAFileIsRefusedWithoutBlocking) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"link to a fifo", [this](const fs::path& p) {
         ASSERT_EQ(::mkfifo((dir / "elsewhere.fifo").c_str(), 0600), 0);
         fs::create_symlink(dir / "elsewhere.fifo", p);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
    c.make(board);
    spit(bak(1), board_doc("backup"));
    const auto before = listing();

    auto opened = without_hanging([&] { return load_board_state_blocking(board); }, [&] {
      int fd = ::open(board.c_str(), O_WRONLY | O_NONBLOCK);  // lets a blocked reader go
      if (fd >= 0) ::close(fd);
    });
    ASSERT_TRUE(opened.has_value()) << "the load blocked on the board file";
    ASSERT_FALSE(*opened);
    EXPECT_EQ(opened->error().to_string(), "Storage error: Board file is not a regular file");
    EXPECT_EQ(listing(), before) << "left where it is";
    EXPECT_FALSE(any_quarantined());
  }

  // A backup that is a FIFO is passed over on recovery, without blocking.
  for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
  spit(board, "damaged");
  ASSERT_EQ(::mkfifo(bak(1).c_str(), 0600), 0);
  spit(bak(2), board_doc("two"));
  auto recovered = without_hanging([&] { return load_board_state_blocking(board); }, [&] {
    int fd = ::open(bak(1).c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  });
  ASSERT_TRUE(recovered.has_value()) << "recovery blocked on a backup";
  ASSERT_TRUE(*recovered && (*recovered)->has_value());
  EXPECT_EQ((**recovered)->content, board_doc("two"));

  // A save replaces a FIFO in the board file's place and keeps no backup of it.
  for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
  ASSERT_EQ(::mkfifo(board.c_str(), 0600), 0);
  auto saved = std::async(std::launch::async, [&] { return save_board_file(board, board_doc("new")); });
  if (saved.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    int fd = ::open(board.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    FAIL() << "the save blocked on a FIFO";
  }
  ASSERT_TRUE(saved.get());
  EXPECT_EQ(listing(), (std::map<std::string, std::string>{{"nuvra_board_v1.json", board_doc("new")}}));
}

TEST_F(BoardFaults, ACrashAtAnyStepOfASaveLeavesThePreviousVersionAsBackup) {
  // The process ends for good right after each step of the save, as a kill
  // there would end it; the next start must find a whole document and the
  // version before it as backup 1, and its load removes what the save left.
  const std::string steps[] = {"written", "staged", "rotated", "renamed"};
  for (const auto& step : steps) {
    SCOPED_TRACE(step);
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(save_board_file(board, board_doc("v" + std::to_string(i))));

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      static std::string stop_at;
      stop_at = step;
      set_board_save_step_hook(+[](std::string_view s) {
        if (s == stop_at) ::_exit(7);
      });
      save_board_file(board, board_doc("v4"));
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 7) << "the save never reached this step";

    const std::string now = slurp(board);
    ASSERT_TRUE(now == board_doc("v3") || now == board_doc("v4")) << now;
    if (now == board_doc("v4")) EXPECT_EQ(slurp(bak(1)), board_doc("v3")) << "backup 1 must be the version replaced";
    else EXPECT_TRUE(slurp(bak(1)) == board_doc("v2") || slurp(bak(1)) == board_doc("v3"));

    auto loaded = load_board_state_blocking(board);
    ASSERT_TRUE(loaded && loaded->has_value());
    EXPECT_EQ((*loaded)->content, now);
    for (const auto& [name, bytes] : snapshot(dir.path()))
      EXPECT_EQ(name.find(".tmp."), std::string::npos) << "leftover after the next start: " << name;
  }
}

TEST_F(BoardFaults, TheLoadRemovesOnlyOurOwnLeftovers) {
  spit(board, board_doc("current"));
  const char* ours[] = {"nuvra_board_v1.json.tmp.1766000000123456789", "nuvra_board_v1.bak.1.tmp.17",
                        "nuvra_board_v1.json.tmp.0"};
  const char* not_ours[] = {"nuvra_board_v1.json.tmp.", "nuvra_board_v1.json.tmp.12a", "nuvra_board_v1.json.tmp.1.keep",
                            "nuvra_board_v1.bak.2.tmp.5", "other.json.tmp.5", "nuvra_board_v1.corrupt.1766000000",
                            "notes.txt"};
  for (auto n : ours) spit(dir / n, "half a save");
  for (auto n : not_ours) spit(dir / n, "someone else's");
  fs::create_directory(dir / "nuvra_board_v1.json.tmp.99");  // a folder is never ours

  auto loaded = load_board_state_blocking(board);
  ASSERT_TRUE(loaded && loaded->has_value());
  for (auto n : ours) EXPECT_FALSE(fs::exists(dir / n)) << n;
  for (auto n : not_ours) EXPECT_TRUE(fs::exists(dir / n)) << n;
  EXPECT_TRUE(fs::is_directory(dir / "nuvra_board_v1.json.tmp.99"));
}
