/*
 * Checks how the JSON arguments of a command call are decoded against the command table. A table
 * of cases drives one parameterized test: find_command gives the spec, the arguments are wrapped
 * as CallArgs, and decode_args must return either values or one exact error text. Plain tests then
 * cover the lookup itself and the typed getters of a successful result. Lookup has to come first,
 * since decoding works from the spec it returns.
 */
#include <gtest/gtest.h>

#include "lib/command_table.hpp"
#include "lib/dispatch.hpp"

using namespace nuvra;

namespace {

// The fields point to string literals, so gtest can copy a row freely and nothing has to be
// released.
struct DecodeCase {
  // Becomes the last part of the generated test name, so it must be unique in the table and hold
  // just letters, digits and underscores.
  const char* name;
  // Must exist in the command table, or the test stops at its null check before decoding.
  const char* command;
  const char* args;  // JSON text, or nullptr for a bytes payload
  const char* error;  // exact text, "" when decoding succeeds
};

// Limits are tested from both sides where it matters: for a u32, 4294967295 (2^32 - 1) decodes and
// 4294967296 does not. A row may leave out the keys behind its bad one: u32_as_string gives
// nothing but width and still expects the error about width, which relies on decoding stopping at
// the first failure.
const DecodeCase kCases[] = {
    {"missing_string", "save_board_state", "{}",
     "invalid args `jsonContent` for command `save_board_state`: command save_board_state missing required key jsonContent"},
    {"string_as_number", "save_board_state", R"({"jsonContent":5})",
     "invalid args `jsonContent` for command `save_board_state`: invalid type: integer `5`, expected a string"},
    {"string_as_null", "fetch_remote_image", R"({"url":null})",
     "invalid args `url` for command `fetch_remote_image`: invalid type: null, expected a string"},
    {"string_as_object", "set_dock_icon", R"({"theme":{"a":1}})",
     "invalid args `theme` for command `set_dock_icon`: invalid type: map, expected a string"},
    {"bytes_payload", "save_board_state", nullptr,
     "invalid args `jsonContent` for command `save_board_state`: command save_board_state expected a value for key "
     "jsonContent but the IPC call used a bytes payload"},
    {"bytes_payload_no_args", "load_board_state", nullptr, ""},
    {"unrelated_keys_ignored", "load_board_state", R"({"x":1,"jsonContent":"y"})", ""},
    {"u32_negative", "export_append_tile",
     R"({"sessionId":"s","tileX":-1,"tileY":0,"tileWidth":1,"tileHeight":1,"rgbaBase64":""})",
     "invalid args `tileX` for command `export_append_tile`: invalid value: integer `-1`, expected u32"},
    {"u32_fraction", "export_append_tile",
     R"({"sessionId":"s","tileX":1.5,"tileY":0,"tileWidth":1,"tileHeight":1,"rgbaBase64":""})",
     "invalid args `tileX` for command `export_append_tile`: invalid type: floating point `1.5`, expected u32"},
    {"u32_too_large", "export_single_shot",
     R"({"width":4294967296,"height":1,"format":"png","targetPath":"/a.png","rgbaBase64":""})",
     "invalid args `width` for command `export_single_shot`: invalid value: integer `4294967296`, expected u32"},
    {"u32_max_ok", "export_single_shot",
     R"({"width":4294967295,"height":0,"format":"png","targetPath":"/a.png","rgbaBase64":""})", ""},
    {"u32_as_string", "export_single_shot", R"({"width":"3"})",
     "invalid args `width` for command `export_single_shot`: invalid type: string \"3\", expected u32"},
    {"u64_large_ok", "export_start_session",
     R"({"sessionId":"s","width":1,"height":1,"format":"png","targetPath":"/a.png","totalTiles":5000000000})", ""},
    {"u64_max_ok", "export_start_session",
     R"({"sessionId":"s","width":1,"height":1,"format":"png","targetPath":"/a.png","totalTiles":18446744073709551615})",
     ""},
    {"u64_negative", "export_start_session",
     R"({"sessionId":"s","width":1,"height":1,"format":"png","targetPath":"/a.png","totalTiles":-5})",
     "invalid args `totalTiles` for command `export_start_session`: invalid value: integer `-5`, expected u64"},
    {"opt_u8_absent", "export_start_session",
     R"({"sessionId":"s","width":1,"height":1,"format":"png","targetPath":"/a.png","totalTiles":1})", ""},
    {"opt_u8_null", "export_start_session",
     R"({"sessionId":"s","width":1,"height":1,"format":"png","quality":null,"targetPath":"/a.png","totalTiles":1})", ""},
    {"opt_u8_256", "export_start_session",
     R"({"sessionId":"s","width":1,"height":1,"format":"png","quality":256,"targetPath":"/a.png","totalTiles":1})",
     "invalid args `quality` for command `export_start_session`: invalid value: integer `256`, expected u8"},
    {"opt_u8_bool", "export_single_shot",
     R"({"width":1,"height":1,"format":"png","quality":true,"targetPath":"/a.png","rgbaBase64":""})",
     "invalid args `quality` for command `export_single_shot`: invalid type: boolean `true`, expected u8"},
    {"opt_string_number", "export_single_shot",
     R"({"width":1,"height":1,"format":"png","backgroundColor":7,"targetPath":"/a.png","rgbaBase64":""})",
     "invalid args `backgroundColor` for command `export_single_shot`: invalid type: integer `7`, expected a string"},
    // Decoding follows the table order: the first bad key is named, not a later one.
    {"first_failure_wins", "write_export_file", R"({"dataUrl":1})",
     "invalid args `destinationPath` for command `write_export_file`: command write_export_file missing required key "
     "destinationPath"},
    {"args_not_an_object", "save_board_state", R"([1,2])",
     "invalid args `jsonContent` for command `save_board_state`: command save_board_state missing required key jsonContent"},
};

// gtest finds this overload through the namespace of DecodeCase and prints the row's name on
// failure, where it would otherwise dump the bytes of the struct.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// Holds no setup; it ties the row type to TEST_P.
class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, GivesExactTextOrValues) {
  const auto& c = GetParam();
  const CommandSpec* spec = find_command(c.command);
  // An assert, not an expect, because spec is dereferenced below.
  ASSERT_NE(spec, nullptr);
  // Parsing the text gives numbers the kinds a real call has: 5 is stored unsigned, -1 signed and
  // 1.5 as floating point, and the error texts depend on that kind.
  CallArgs args = c.args ? CallArgs::of(json::parse(c.args)) : CallArgs::bytes();
  auto r = decode_args(*spec, args);
  if (std::string(c.error).empty()) {
    // The streamed part runs on failure alone, so a successful result is not asked for its error.
    EXPECT_TRUE(r.has_value()) << r.error();
  } else {
    // Stops here on an unexpected success, where there would be no error to compare.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error);
  }
}

// Makes one test per row, such as AllArgumentTypes/DecodeTest.GivesExactTextOrValues/u32_negative,
// so a single row can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(AllArgumentTypes, DecodeTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandTable, HasTheTwentyTwoCommandsExactlyOnce) {
  // The eighteen of the page, the export media encoder, the companion status
  // and the external link opener.
  EXPECT_EQ(command_table().size(), 22u);
  // Compares addresses, not names. If two entries shared a name, the lookup could return just one
  // of them and the check would fail for the other. This needs find_command to point into the
  // table itself rather than at a copy.
  for (const auto& c : command_table()) EXPECT_EQ(find_command(c.name), &c);
  // The match is exact: other letter case or a trailing space makes a different name.
  EXPECT_EQ(find_command("Load_Board_State"), nullptr);
  EXPECT_EQ(find_command("load_board_state "), nullptr);
}

TEST(CommandTable, IntegersBuiltInCodeDecodeLikeParsedOnes) {
  // json(5) is stored signed; the page's parsed 5 is stored unsigned. Both are a u32 5.
  json args = {{"sessionId", "s"}, {"tileX", 5}, {"tileY", 0}, {"tileWidth", 1}, {"tileHeight", 1}, {"rgbaBase64", ""}};
  auto r = decode_args(*find_command("export_append_tile"), CallArgs::of(args));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->u32("tileX"), 5u);
  // Still stored signed, but now negative. Taking signed integers must not let -5 wrap round to
  // 4294967291.
  args["tileX"] = -5;
  EXPECT_FALSE(decode_args(*find_command("export_append_tile"), CallArgs::of(args)));
}

TEST(CommandTable, DecodedValuesKeepTheirTypes) {
  auto r = decode_args(*find_command("export_start_session"),
                       CallArgs::of(json::parse(R"({"sessionId":"s1","width":16384,"height":4096,"format":"png",
                       "quality":90,"backgroundColor":"#ffffff","targetPath":"/t.png","totalTiles":5000000000})")));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->str("sessionId"), "s1");
  EXPECT_EQ(r->u32("width"), 16384u);
  // An optional equals a plain value only when it holds one, so a lost quality fails here too.
  EXPECT_EQ(r->opt_u8("quality"), 90);
  EXPECT_EQ(r->opt_str("backgroundColor"), "#ffffff");
  // Too large for 32 bits: cut down to a u32 it would read 705032704.
  EXPECT_EQ(r->u64("totalTiles"), 5000000000ull);

  // quality is an explicit null and backgroundColor is left out; both must come back as nullopt.
  auto absent = decode_args(*find_command("export_start_session"),
                            CallArgs::of(json::parse(R"({"sessionId":"s","width":1,"height":1,"format":"png",
                            "quality":null,"targetPath":"/t.png","totalTiles":1})")));
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->opt_u8("quality"), std::nullopt);
  EXPECT_EQ(absent->opt_str("backgroundColor"), std::nullopt);
}

}  // namespace
