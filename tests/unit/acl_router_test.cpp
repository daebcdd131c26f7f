/*
 * Follows a page's call from permission to answer. The allow list judges a window label and a
 * command key together; the router then finds the registered body, decodes the arguments and
 * answers through a reply object. The capability tests ask the configuration directly, while the
 * router tests share a fixture that starts with an empty registry and plug-in table, so each test
 * registers its bodies before it calls them. Errors are compared as whole texts, since that is
 * what the caller receives.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "config/capabilities.hpp"
#include "host/router.hpp"
#include "test_reply.hpp"

using namespace nuvra;
using nuvra::testing::RecordingReply;

TEST(Capabilities, ResolvedListHas97PluginAnd22AppCommands) {
  const auto& list = config::resolved_allow_list();
  EXPECT_EQ(list.size(), 119u);
  // A set drops duplicates, so its size equals the list's only when no key repeats.
  std::set<std::string> keys;
  size_t plugin = 0;
  for (const auto& a : list) {
    EXPECT_EQ(a.window, "main");
    keys.insert(a.key);
    if (a.key.starts_with("plugin:")) ++plugin;
  }
  EXPECT_EQ(keys.size(), 119u) << "no key is listed twice";
  // The 22 application commands are not counted directly: they are what remains of 119 keys after
  // the 97 that start with "plugin:".
  EXPECT_EQ(plugin, 97u);
}

// Refused is for a key that is known but not granted to that window: load_board_state is allowed
// for "main" and refused for "other". Unknown is for a key found nowhere, and the match is
// case-sensitive, so Load_Board_State is unknown. Plug-in grants go by single command: dialog|save
// passes while dialog|message does not.
TEST(Capabilities, CheckCommandTable) {
  using enum config::AclDecision;
  const std::tuple<const char*, const char*, config::AclDecision> cases[] = {
      {"main", "load_board_state", Allowed},
      {"main", "set_dock_icon", Allowed},
      {"main", "open_external_url", Allowed},
      {"main", "make_picture_copy", Allowed},
      {"main", "plugin:dialog|save", Allowed},
      {"main", "plugin:dialog|open", Allowed},
      {"main", "plugin:event|listen", Allowed},
      {"main", "plugin:window|title", Allowed},
      {"main", "plugin:window-state|restore_state", Allowed},
      {"main", "plugin:dialog|message", Refused},
      {"main", "plugin:log|log", Refused},
      {"main", "plugin:window|set_title", Refused},
      {"main", "plugin:window|close", Refused},
      {"other", "load_board_state", Refused},
      {"other", "plugin:window|title", Refused},
      {"main", "Load_Board_State", Unknown},
      {"main", "no_such_command", Unknown},
      {"main", "plugin:nosuch|thing", Unknown},
  };
  for (const auto& [label, key, want] : cases) EXPECT_EQ(config::check_command(label, key), want) << label << " " << key;
  // Ties the two lists together: a command added to the table without a grant for "main" fails
  // here.
  for (const auto& c : command_table()) EXPECT_EQ(config::check_command("main", c.name), Allowed) << c.name;
}

namespace {

// GoogleTest builds a new fixture for each test, so bodies registered in one test are not there in
// the next.
struct RouterFixture : ::testing::Test {
  TaskRuntime runtime{2, 2};
  CommandRegistry registry;
  PluginTable plugins;
  AppHandle app{AppPaths{}, nullptr};

  // The router is local and points into the fixture, so the wait happens before it goes out of
  // scope. An empty result means that no answer came, which is why tests check it before reading
  // the fields.
  std::optional<RecordingReply::Answer> call(const std::string& label, const std::string& cmd, CallArgs args) {
    Router router{&registry, &plugins, app, &runtime};
    auto reply = std::make_shared<RecordingReply>();
    router.route(label, cmd, std::move(args), reply);
    return reply->wait();
  }
};

}  // namespace

TEST_F(RouterFixture, RefusalAndNotFoundTexts) {
  plugins["plugin:window|title"] = [](const json&, ReplyPtr r) { r->resolve("Nuvra"); };
  registry.add_main("set_dock_icon", [](DecodedArgs&, const AppHandle&) -> Result<json> { return json(nullptr); });

  // set_dock_icon has a body, yet "popup" gets the refusal text, so the label counts even when the
  // command could run. An unknown key and a granted key without a body both give the same "not
  // found" text.
  const std::tuple<const char*, const char*, bool, const char*> cases[] = {
      {"main", "plugin:dialog|message", false, "Command plugin:dialog|message not allowed by ACL"},
      {"main", "plugin:window|set_title", false, "Command plugin:window|set_title not allowed by ACL"},
      {"popup", "set_dock_icon", false, "Command set_dock_icon not allowed by ACL"},
      {"main", "Set_Dock_Icon", false, "Command Set_Dock_Icon not found"},
      {"main", "frobnicate", false, "Command frobnicate not found"},
      // Granted but not built by this host.
      {"main", "plugin:tray|new", false, "Command plugin:tray|new not found"},
      // A command of the table whose body is not registered.
      {"main", "list_system_fonts", false, "Command list_system_fonts not found"},
      {"main", "plugin:window|title", true, nullptr},
      {"main", "set_dock_icon", true, nullptr},
  };
  for (const auto& [label, cmd, ok, text] : cases) {
    // One argument object serves all cases: set_dock_icon needs its theme key, and the plug-in
    // body ignores what it gets.
    auto a = call(label, cmd, CallArgs::of(json{{"theme", "dark"}}));
    ASSERT_TRUE(a) << cmd;
    EXPECT_EQ(a->ok, ok) << cmd;
    // A null text marks the cases that succeed and so have no error to compare.
    if (text) EXPECT_EQ(a->error, text);
  }
}

// The body never looks at its arguments, so the refusal has to come from the decoding before it.
// The counter stays at 0 through a missing key and a bytes payload, and reaches 1 with a valid
// theme.
TEST_F(RouterFixture, MainThreadBodyDoesNotRunOnBadArguments) {
  int runs = 0;
  registry.add_main("set_dock_icon", [&](DecodedArgs&, const AppHandle&) -> Result<json> {
    ++runs;
    return json(nullptr);
  });
  auto a = call("main", "set_dock_icon", CallArgs::of(json::object()));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->error,
            "invalid args `theme` for command `set_dock_icon`: command set_dock_icon missing required key theme");
  a = call("main", "set_dock_icon", CallArgs::bytes());
  EXPECT_FALSE(a->ok);
  EXPECT_EQ(runs, 0);
  a = call("main", "set_dock_icon", CallArgs::of(json{{"theme", "light"}}));
  EXPECT_TRUE(a->ok);
  EXPECT_EQ(a->value, nullptr);
  EXPECT_EQ(runs, 1);
}

// A task has two stages: preparation reads the arguments and returns either an error or the work,
// and the work then produces the answer. The test makes each stage fail in turn.
TEST_F(RouterFixture, TaskAnswersResultsErrorsAndAbnormalEnds) {
  std::atomic<int> prepared{0};
  registry.add_task("load_board_state", TaskBody{[](DecodedArgs&, const AppHandle&) -> Result<BlockingWork> {
                                                   return BlockingWork([]() -> Result<json> {
                                                     throw std::runtime_error("disk on fire");
                                                   });
                                                 },
                                                 ErrorKind::Storage, "Async load task failed: "});
  registry.add_task("save_board_state", TaskBody{[&](DecodedArgs& a, const AppHandle&) -> Result<BlockingWork> {
                                                   ++prepared;
                                                   std::string content = a.take_str("jsonContent");
                                                   // The content picks the outcome: "refuse" fails in
                                                   // preparation, "bad" fails in the work, and anything
                                                   // else succeeds with its length as revision, so
                                                   // "abc" gives 3.
                                                   if (content == "refuse") return fail(AppError::security("nope"));
                                                   return BlockingWork([content]() -> Result<json> {
                                                     if (content == "bad") return fail(AppError::storage("bad json"));
                                                     return json{{"success", true}, {"revision", content.size()}};
                                                   });
                                                 },
                                                 ErrorKind::Storage, "Async save task failed: "});

  auto a = call("main", "load_board_state", CallArgs::of(json::object()));
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->ok);
  // Built from the registered kind's prefix, the registered task text, "task panicked: " and the
  // exception's message. Errors that are returned, not thrown, get none of the task text.
  EXPECT_EQ(a->error, "Storage error: Async load task failed: task panicked: disk on fire");

  a = call("main", "save_board_state", CallArgs::of(json{{"jsonContent", "abc"}}));
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->ok);
  EXPECT_EQ(a->value, (json{{"success", true}, {"revision", 3}}));

  a = call("main", "save_board_state", CallArgs::of(json{{"jsonContent", "bad"}}));
  EXPECT_EQ(a->error, "Storage error: bad json");
  a = call("main", "save_board_state", CallArgs::of(json{{"jsonContent", "refuse"}}));
  // The error keeps its own kind, although the task was registered with the storage kind.
  EXPECT_EQ(a->error, "Security violation: nope");

  // Three saves were prepared by now, so this is 3, and the integer argument must leave it at 3.
  int before = prepared;
  a = call("main", "save_board_state", CallArgs::of(json{{"jsonContent", 1}}));
  EXPECT_EQ(a->error,
            "invalid args `jsonContent` for command `save_board_state`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(prepared, before) << "preparation never runs after a decode failure";
}

TEST_F(RouterFixture, ManyTasksAnswerEachTheirOwnCall) {
  registry.add_task("save_board_state", TaskBody{[](DecodedArgs& a, const AppHandle&) -> Result<BlockingWork> {
                                                   // The work owns its string because it runs after
                                                   // preparation has returned, when the reference to
                                                   // the arguments may no longer be valid.
                                                   return BlockingWork([s = a.take_str("jsonContent")]() -> Result<json> {
                                                     return json(s);
                                                   });
                                                 },
                                                 ErrorKind::Storage, "Async save task failed: "});
  // One router for all calls, not call(), which waits for each answer and would keep the tasks
  // from overlapping.
  Router router{&registry, &plugins, app, &runtime};
  std::vector<std::shared_ptr<RecordingReply>> replies;
  for (int i = 0; i < 50; ++i) {
    replies.push_back(std::make_shared<RecordingReply>());
    router.route("main", "save_board_state", CallArgs::of(json{{"jsonContent", std::to_string(i)}}), replies.back());
  }
  for (int i = 0; i < 50; ++i) {
    auto a = replies[i]->wait();
    ASSERT_TRUE(a);
    // Reply i must hold the text of i, so a swapped answer shows even if all fifty arrive.
    EXPECT_EQ(a->value, std::to_string(i));
  }
}
