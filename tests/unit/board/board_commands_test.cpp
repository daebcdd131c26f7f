/*
 * Runs the board's load and save commands through the command registry against a temporary folder,
 * and checks both the JSON answers and the files left on disk. Commands go straight to the
 * registry, so no window permission is involved. A test either waits for each answer before the
 * next step, or keeps the replies and lets several commands overlap.
 */
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

#include "board_test_support.hpp"
#include "commands/board_commands.hpp"
#include "commands/board_storage.hpp"
#include "test_reply.hpp"

using namespace nuvra;
using namespace nuvra::testing;
namespace fs = std::filesystem;

namespace {

struct BoardCommands : ::testing::Test {
  TempDir home;
  // Built from home, so home must be declared before it. The folder itself is not there until a
  // command or a test creates it.
  fs::path data = home / "data" / "app.nuvra";
  TaskRuntime runtime{4, 20};
  CommandRegistry registry;

  BoardCommands() { register_board_commands(registry); }

  // Returns without waiting, so the caller decides when to wait and can have several commands
  // under way.
  std::shared_ptr<RecordingReply> send(const std::string& command, json args, const fs::path& data_dir) {
    AppPaths paths;
    paths.data_dir = data_dir;
    AppHandle app{paths, nullptr};
    auto reply = std::make_shared<RecordingReply>();
    EXPECT_TRUE(registry.dispatch_own_commands(IncomingCall{command, CallArgs::of(std::move(args)), reply}, app, runtime));
    return reply;
  }
  RecordingReply::Answer call(const std::string& command, json args, const fs::path& data_dir) {
    auto a = send(command, std::move(args), data_dir)->wait(std::chrono::seconds(60));
    // Throwing makes GoogleTest fail the test here, where reading an empty answer would be
    // undefined.
    if (!a) throw std::runtime_error(command + " did not answer");
    return *a;
  }
  RecordingReply::Answer call(const std::string& command, json args = json::object()) {
    return call(command, std::move(args), data);
  }
};

}  // namespace

TEST_F(BoardCommands, FirstStartSaveAndLoad) {
  auto a = call("load_board_state");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value, nullptr);
  EXPECT_TRUE(fs::is_directory(data)) << "resolving the path creates the data folder";
  EXPECT_TRUE(snapshot(data).empty());

  const std::string text = fixture_text();
  a = call("save_board_state", {{"jsonContent", text}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value.size(), 2u);
  EXPECT_EQ(a.value["success"], true);
  // Today's time in seconds is about 1.7 thousand million and fits between the bounds; in
  // milliseconds it would be a thousand times larger and break the upper one.
  EXPECT_GT(a.value["revision"].get<std::uint64_t>(), 1'600'000'000u);
  EXPECT_LT(a.value["revision"].get<std::uint64_t>(), 10'000'000'000u) << "seconds, not milliseconds";
  EXPECT_EQ(slurp(data / "nuvra_board_v1.json"), text);

  a = call("load_board_state");
  ASSERT_TRUE(a.ok) << a.error;
  // An ordinary load answers revision 0, not the time the save returned; only a recovered load is
  // expected to carry a time.
  EXPECT_EQ(a.value, (json{{"content", text}, {"revision", 0}, {"isRecovered", false}}));
}

TEST_F(BoardCommands, RefusalsReachThePageAsText) {
  auto a = call("save_board_state",
                {{"jsonContent", R"({"schemaVersion":"1.0","id":"i","title":"t","createdAt":1,"updatedAt":2})"}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.error, "Storage error: Unsupported schema version: '1.0' (expected '1.0.0')");
  EXPECT_FALSE(fs::exists(data / "nuvra_board_v1.json"));

  // An empty path stands for a data folder that could not be determined.
  a = call("save_board_state", {{"jsonContent", board_doc("x")}}, fs::path());
  EXPECT_EQ(a.error, "Storage error: Failed to resolve app data dir: no per-user data folder is known");
  a = call("load_board_state", json::object(), fs::path());
  EXPECT_EQ(a.error, "Storage error: Failed to resolve app data dir: no per-user data folder is known");

  spit(home / "plain-file", "x");
  // The path runs through a plain file, so the folder cannot be created and the system's error 20
  // comes back.
  a = call("load_board_state", json::object(), home / "plain-file" / "data");
  EXPECT_EQ(a.error, "Filesystem I/O error: Not a directory (os error 20)");

  spit(data / "nuvra_board_v1.json", "garbage");  // the first call above made the data folder
  a = call("load_board_state");
  EXPECT_EQ(a.error, "Storage error: Board file is corrupt and no valid rolling backups could be recovered");
}

TEST_F(BoardCommands, RecoveredLoadAnswersTheRecoveryTime) {
  fs::create_directories(data);
  // Cutting the fixture at 500 bytes leaves a damaged document, so the load has to turn to backup
  // 1.
  spit(data / "nuvra_board_v1.json", fixture_text().substr(0, 500));
  spit(data / "nuvra_board_v1.bak.1", board_doc("backup"));
  auto a = call("load_board_state");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value["content"], board_doc("backup"));
  EXPECT_EQ(a.value["isRecovered"], true);
  auto revision = a.value["revision"].get<std::uint64_t>();
  // The damaged file is kept under a name that ends in the same number the load answered as its
  // revision.
  EXPECT_TRUE(fs::exists(data / ("nuvra_board_v1.corrupt." + std::to_string(revision))));
}

TEST_F(BoardCommands, TwentyConcurrentSavesLeaveOneWholeDocumentAndAnOrderlyChain) {
  call("load_board_state");  // creates the data folder
  std::vector<std::string> docs;
  std::vector<std::shared_ptr<RecordingReply>> replies;
  for (int i = 0; i < 20; ++i) {
    std::string doc = board_doc("save " + std::to_string(i));
    // JSON allows blanks after the opening brace, so the documents stay valid. Their padding runs
    // from 20000 blanks for i = 0 to 38943 for i = 19.
    doc.insert(1, static_cast<std::size_t>(20000 + i * 997), ' ');  // different sizes, so torn writes would show
    docs.push_back(doc);
  }
  // Everything is sent before the first wait, so the saves can overlap. Which one ends last is not
  // fixed, so the checks below compare against the set of inputs.
  for (const auto& d : docs) replies.push_back(send("save_board_state", {{"jsonContent", d}}, data));
  for (auto& r : replies) {
    auto a = r->wait(std::chrono::seconds(60));
    ASSERT_TRUE(a && a->ok) << (a ? a->error : "no answer");
  }

  const std::set<std::string> inputs(docs.begin(), docs.end());
  auto files = snapshot(data);
  std::set<std::string> contents;
  for (const auto& [name, bytes] : files) {
    EXPECT_EQ(name.find(".tmp."), std::string::npos) << "temporary file left: " << name;
    EXPECT_TRUE(inputs.contains(bytes)) << name << " is not one of the saved documents";
    EXPECT_TRUE(validate_board_schema(bytes)) << name;
    contents.insert(bytes);
  }
  ASSERT_EQ(files.size(), 6u) << "the board file and five backups";
  // Six files with six different contents show that no version was copied into two places of the
  // chain.
  EXPECT_EQ(contents.size(), 6u) << "serialised saves keep six different versions";

  auto a = call("load_board_state");
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.value["content"], files["nuvra_board_v1.json"]);
  EXPECT_EQ(a.value["isRecovered"], false);
}

TEST_F(BoardCommands, SavesAndLoadsAnswerWhileEveryBlockingThreadIsTaken) {
  // A burst of slow work (remote fetches wait up to a minute each) holds every
  // thread of the shared blocking pool; the board file must still be served.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Each task holds its own copy of the shared future, so one set_value() lets all forty go.
  for (int i = 0; i < 40; ++i) runtime.spawn_blocking([released] { released.wait(); });

  auto saved = send("save_board_state", {{"jsonContent", board_doc("while busy")}}, data);
  auto save_answer = saved->wait(std::chrono::seconds(10));
  auto loaded = send("load_board_state", json::object(), data);
  auto load_answer = loaded->wait(std::chrono::seconds(10));
  // Comes after both waits, so any answer already received arrived while the tasks were still
  // held.
  release.set_value();

  ASSERT_TRUE(save_answer.has_value()) << "the save waited behind the blocking pool";
  EXPECT_TRUE(save_answer->ok) << save_answer->error;
  ASSERT_TRUE(load_answer.has_value()) << "the load waited behind the blocking pool";
  EXPECT_EQ(load_answer->value["content"], board_doc("while busy"));
}

// Compares the written text, so a changed member order fails even when the values are right.
TEST(BoardResults, JsonMembersInTheirDocumentedOrder) {
  EXPECT_EQ(to_ordered_json(BoardLoadResult{"{}", 7, true}).dump(), R"({"content":"{}","revision":7,"isRecovered":true})");
  EXPECT_EQ(to_ordered_json(BoardSaveResult{true, 1718000000}).dump(), R"({"success":true,"revision":1718000000})");
}
