// Every message a page can post goes through Router::route_message; none may
// end the host, whatever its shape, argument types or size.
#include <gtest/gtest.h>

#include <string>

#include "host/router.hpp"
#include "test_reply.hpp"

using namespace nuvra;
using nuvra::testing::RecordingReply;
using namespace std::string_literals;

namespace {

struct MessageFixture : ::testing::Test {
  TaskRuntime runtime{2, 2};
  CommandRegistry registry;
  PluginTable plugins;
  AppHandle app{AppPaths{}, nullptr};
  int body_runs = 0;

  MessageFixture() {
    registry.add_main("set_dock_icon", [this](DecodedArgs& a, const AppHandle&) -> Result<json> {
      ++body_runs;
      return json(a.str("theme"));
    });
    registry.add_task("load_board_state", TaskBody{[this](DecodedArgs&, const AppHandle&) -> Result<BlockingWork> {
                                                     ++body_runs;
                                                     return BlockingWork([]() -> Result<json> { return json("loaded"); });
                                                   },
                                                   ErrorKind::Storage, "Async load task failed: "});
    plugins["plugin:app|version"] = [](const json&, ReplyPtr r) { r->resolve("1.2.1"); };
  }

  RecordingReply::Answer send(const std::optional<std::string>& message) {
    Router router{&registry, &plugins, app, &runtime};
    auto reply = std::make_shared<RecordingReply>();
    std::optional<std::string_view> view;
    if (message) view = *message;
    router.route_message("main", view, reply);
    auto a = reply->wait();
    EXPECT_TRUE(a) << "every message is answered";
    return a.value_or(RecordingReply::Answer{false, nullptr, "<no answer>"});
  }
};

struct MessageCase {
  const char* name;
  std::optional<std::string> message;  // nullopt: the posted value had no JSON form
  bool ok;
  std::string answer;  // the error text, or the resolved string
};

const MessageCase kMessages[] = {
    {"no_json_form", std::nullopt, false, "invalid command message: the message has no JSON form"},
    {"not_json", "{cmd:", false, "invalid command message: the message is not JSON"},
    {"array", R"(["load_board_state"])", false, "invalid command message: expected an object"},
    {"string", R"("load_board_state")", false, "invalid command message: expected an object"},
    {"null", "null", false, "invalid command message: expected an object"},
    {"cmd_missing", R"({"args":{}})", false, "invalid command message: `cmd` must be a string"},
    {"cmd_number", R"({"cmd":5})", false, "invalid command message: `cmd` must be a string"},
    {"bytes_text", R"({"cmd":"load_board_state","bytes":"yes"})", false,
     "invalid command message: `bytes` must be a boolean"},
    {"bytes_number", R"({"cmd":"set_dock_icon","bytes":1})", false,
     "invalid command message: `bytes` must be a boolean"},
    {"bytes_null", R"({"cmd":"set_dock_icon","bytes":null,"args":{"theme":"x"}})", false,
     "invalid command message: `bytes` must be a boolean"},
    {"bytes_true", R"({"cmd":"set_dock_icon","bytes":true})", false,
     "invalid args `theme` for command `set_dock_icon`: command set_dock_icon expected a value for key theme but the "
     "IPC call used a bytes payload"},
    {"bytes_false", R"({"cmd":"set_dock_icon","bytes":false,"args":{"theme":"dark"}})", true, "dark"},
    {"args_absent", R"({"cmd":"load_board_state"})", true, "loaded"},
    {"args_array", R"({"cmd":"set_dock_icon","args":[1]})", false,
     "invalid args `theme` for command `set_dock_icon`: command set_dock_icon missing required key theme"},
    {"args_string_plugin", R"({"cmd":"plugin:app|version","args":"x"})", true, "1.2.1"},
    {"unknown", R"({"cmd":"Load_Board_State"})", false, "Command Load_Board_State not found"},
    {"nul_in_cmd", R"({"cmd":"set_dock_icon\u0000","args":{"theme":"x"}})", false,
     "Command set_dock_icon\0 not found"s},
    {"refused", R"({"cmd":"plugin:window|close"})", false, "Command plugin:window|close not allowed by ACL"},
    {"lone_surrogate", R"({"cmd":"set_dock_icon","args":{"theme":"\ud800"}})", false,
     "invalid command message: the message is not JSON"},
    {"float_overflow", R"({"cmd":"set_dock_icon","args":{"theme":1e400}})", false,
     "invalid command message: the message is not JSON"},
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class MessageShapes : public MessageFixture, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(MessageShapes, AnswerInsteadOfThrowing) {
  const auto& c = GetParam();
  RecordingReply::Answer a;
  ASSERT_NO_THROW(a = send(c.message));
  EXPECT_EQ(a.ok, c.ok) << a.error;
  if (c.ok) EXPECT_EQ(a.value, c.answer);
  else EXPECT_EQ(a.error, c.answer);
}

INSTANTIATE_TEST_SUITE_P(Host, MessageShapes, ::testing::ValuesIn(kMessages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageFixture, BadShapesNeverReachABody) {
  for (const auto& c : kMessages) {
    if (!c.ok) send(c.message);
  }
  EXPECT_EQ(body_runs, 0);
}

TEST_F(MessageFixture, DeepNestingAndLargeValuesAreAnswered) {
  // Nesting far beyond any stack a recursive reader or writer could follow.
  std::string deep = R"({"cmd":"set_dock_icon","args":{"theme":)" + std::string(200000, '[') + std::string(200000, ']') + "}}";
  auto a = send(deep);
  EXPECT_EQ(a.error, "invalid args `theme` for command `set_dock_icon`: invalid type: sequence, expected a string");

  std::string big(64 << 20, 'x');
  a = send(R"({"cmd":"set_dock_icon","args":{"theme":")" + big + "\"}}");
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.value.get_ref<const std::string&>().size(), big.size());
}

TEST_F(MessageFixture, MismatchTextOfALongNonAsciiValueStaysReadable) {
  // The excerpt of a long string is cut at 64 bytes; the cut must not split a
  // character (the text is written as JSON and must stay UTF-8).
  std::string value = "a";
  for (int i = 0; i < 40; ++i) value += "\xc3\xa9";  // é
  const CommandSpec* spec = find_command("export_single_shot");
  json args = {{"width", value}};
  std::expected<DecodedArgs, std::string> r;
  ASSERT_NO_THROW(r = decode_args(*spec, CallArgs::of(args)));
  ASSERT_FALSE(r);
  std::string excerpt = "a";
  for (int i = 0; i < 31; ++i) excerpt += "\xc3\xa9";
  EXPECT_EQ(r.error(), "invalid args `width` for command `export_single_shot`: invalid type: string \"" + excerpt +
                           "...\", expected u32");
  ASSERT_NO_THROW((void)json(r.error()).dump());
}

}  // namespace
