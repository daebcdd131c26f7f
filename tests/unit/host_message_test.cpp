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

namespace {

// Same type at every level (the general reader keeps non-negative integers
// unsigned, and tells "-0" from "-0.0"), same members in the same order, same values.
bool same_value(const json& a, const json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!same_value(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
      if (x.key() != y.key() || !same_value(x.value(), y.value())) return false;
    return true;
  }
  return a == b && a.dump() == b.dump();
}

}  // namespace

// Long messages (a picture, a whole board) are read by a faster reader: every
// message must come out exactly as the general reader reads it, refusals included.
TEST(LongMessages, ReadExactlyAsTheGeneralReaderReadsThem) {
  const std::string pad(5000, 'x');  // past the size where the fast reader starts
  auto message = [&](std::string_view args) {
    return R"({"cmd":"make_picture_copy","args":)" + std::string(args) + R"(,"pad":")" + pad + "\"}";
  };
  const std::string deep = std::string(1500, '[') + std::string(1500, ']');
  const std::string cases[] = {
      message(R"({"dataUrl":"data:image/webp;base64,UklGRg==","side":64})"),
      message(R"({"side":-64,"n":-9223372036854775808,"u":18446744073709551615,"f":1.5,"e":1e308,"t":true,"z":null})"),
      message(R"({"side":18446744073709551616})"),            // beyond 64 bits: a float to the general reader
      message(R"({"side":-0})"),                              // an integer zero
      message(R"({"side":-0.0,"other":0.0,"e":-0e1,"n":[-0]})"),  // float zeros with their sign, and an integer one
      message(R"({"dataUrl":"item-0","side":-0.25})"),
      message(R"({"side":1,"side":2,"dataUrl":"a","side":3})"),  // a repeated key: first place, last value
      message(R"({"dataUrl":"\u00e9\ud83d\ude00\n\"\\\/","side":[1,{"a":[]}]})"),
      message(R"({"dataUrl":"\ud800","side":1})"),            // a lone surrogate: not JSON to either
      message(R"({"dataUrl":")" + std::string("\xff\xfe") + R"(","side":1})"),  // not UTF-8
      message(R"({"side":)" + deep + "}"),                     // deeper than the fast reader goes
      message(R"({"side":1})") + " trailing",
      message(R"({"side":1})") + std::string(1, '\0') + "after a NUL",
      message(R"({"side":01})"),
      "  \n" + message("{}") + "\t ",
  };
  for (const auto& text : cases) {
    const std::string shown = text.substr(0, 120);
    const json general = json::parse(text, nullptr, false);
    auto decoded = decode_script_message(text);
    if (general.is_discarded()) {
      ASSERT_FALSE(decoded) << shown;
      EXPECT_EQ(decoded.error(), "invalid command message: the message is not JSON") << shown;
      continue;
    }
    ASSERT_TRUE(decoded) << shown << ": " << decoded.error();
    EXPECT_EQ(decoded->command, "make_picture_copy");
    ASSERT_TRUE(decoded->args.object) << shown;
    EXPECT_TRUE(same_value(*decoded->args.object, general["args"]))
        << shown << "\n  fast:    " << decoded->args.object->dump().substr(0, 200)
        << "\n  general: " << general["args"].dump().substr(0, 200);
  }
}
