/*
 * Checks two host pieces: the rule that says which URLs the web view may navigate to, and the
 * saving and loading of window states as JSON. The URL rule is a pure table check. The window
 * tests work on real files, each in its own temporary folder that is deleted when the test ends,
 * so they share no state.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/fs_util.hpp"
#include "host/navigation.hpp"
#include "host/window_state.hpp"

using namespace nuvra;

TEST(NavigationGuard, RuleTable) {
  // The refused rows include near misses: the allowed host as a prefix of a longer one, inside a
  // query, or behind `blob:`. A plain substring or prefix match would let some of them through.
  const std::pair<const char*, bool> cases[] = {
      {"nuvra://localhost/index.html", true},
      {"NUVRA://localhost/index.html", true},
      {"ipc://localhost/save_board_state", true},
      {"asset://localhost/%2Fhome%2Fa.png", true},
      {"http://nuvra.localhost/index.html", true},
      {"https://nuvra.localhost:8443/a?b#c", true},
      {"HTTPS://NUVRA.LOCALHOST/", true},
      {"http://127.0.0.1:48123", false},
      {"http://localhost/", false},
      {"https://example.com/", false},
      {"https://nuvra.localhost.evil.com/", false},
      {"https://evil.com/?nuvra.localhost", false},
      {"file:///etc/passwd", false},
      {"data:text/html,<b>x</b>", false},
      {"blob:nuvra://localhost/1234", false},
      {"javascript:alert(1)", false},
      {"mailto:a@b.c", false},
      {"about:blank", false},
      {"", false},
      {"not a url", false},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(navigation_guard_allows_url(url), want) << url;
}

namespace {
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char tmpl[] = "/tmp/nuvra-test-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};
}  // namespace

TEST(WindowState, RoundTripsTheTenMembers) {
  TempDir dir;
  // The `cfg` folder does not exist yet, so saving has to create it.
  auto file = dir.path / "cfg" / ".window-state.json";
  // The six numbers all differ, so a loader that mixes up two of them fails the comparison below.
  WindowState s{1200, 800, 10, 20, 5, 6, true, true, false, false};
  ASSERT_TRUE(save_window_states(file, {{"main", s}}));
  auto back = load_window_states(file);
  // Must come before `back["main"]`, which would insert a default entry if the key were absent.
  ASSERT_EQ(back.count("main"), 1u);
  EXPECT_EQ(back["main"], s);
  auto text = read_file(file);
  auto doc = nlohmann::json::parse(*text);
  std::vector<std::string> keys;
  for (auto& [k, v] : doc["main"].items()) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"decorated", "fullscreen", "height", "maximized", "prev_x", "prev_y",
                                            "visible", "width", "x", "y"}));
  // Nothing but the target is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
}

TEST(WindowState, DamagedFilesFallBackToDefaults) {
  TempDir dir;
  auto file = dir.path / ".window-state.json";
  // The last two literals join into one body: complete and well typed, yet a window of size 0 by 0
  // still counts as nothing saved.
  const char* bodies[] = {"", "{", "[]", R"({"main":{"width":10}})", R"({"main":{"width":"x","height":1}})",
                          R"({"main":{"width":0,"height":0,"x":0,"y":0,"prev_x":0,"prev_y":0,"maximized":false,)"
                          R"("visible":true,"decorated":true,"fullscreen":false}})"};
  for (const char* body : bodies) {
    // The temporary stream closes at the end of this statement, so the body is on disk before the
    // load; each pass truncates the previous one.
    std::ofstream(file) << body;
    EXPECT_TRUE(load_window_states(file).empty()) << body;
  }
  EXPECT_TRUE(load_window_states(dir.path / "missing.json").empty());
}
