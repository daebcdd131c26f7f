/*
 * Checks the decoding of the save dialog's JSON arguments into options or an error message. One
 * parameterized test runs over a table of inputs and compares the complete error text, so a change
 * of wording in the decoder breaks it. A separate test looks at the decoded values, which the
 * table does not cover for accepted input.
 */
#include <gtest/gtest.h>

#include "host/save_dialog_options.hpp"

using namespace nuvra;

namespace {

struct OptionsCase {
  const char* name;
  const char* args;
  const char* error;  // "" when the options are read
};

// Accepted rows show that options may sit under `options` or at the top level, and that null
// counts as absent. Refused rows name the path to the bad value with indexes from zero: in
// `["png",3]` the 3 is reported as `filters[0].extensions[1]`.
const OptionsCase kCases[] = {
    {"page_shape", R"({"options":{"defaultPath":"board.png","filters":[{"name":"PNG","extensions":["png"]}]}})", ""},
    {"bare_options", R"({"title":"Export","defaultPath":"/tmp/a.gif"})", ""},
    {"nothing", R"({})", ""},
    {"nulls_are_absent", R"({"options":{"title":null,"defaultPath":null,"filters":null}})", ""},
    {"title_number", R"({"options":{"title":5}})",
     "invalid args `options` for command `plugin:dialog|save`: `title`: invalid type: integer `5`, expected a string"},
    {"default_path_object", R"({"options":{"defaultPath":{"a":1}}})",
     "invalid args `options` for command `plugin:dialog|save`: `defaultPath`: invalid type: map, expected a string"},
    {"filters_string", R"({"options":{"filters":"png"}})",
     "invalid args `options` for command `plugin:dialog|save`: `filters`: invalid type: string \"png\", expected a "
     "sequence"},
    {"filter_not_object", R"({"options":{"filters":[7]}})",
     "invalid args `options` for command `plugin:dialog|save`: `filters[0]`: invalid type: integer `7`, expected a map"},
    {"filter_name_bool", R"({"options":{"filters":[{"name":true,"extensions":[]}]}})",
     "invalid args `options` for command `plugin:dialog|save`: `filters[0].name`: invalid type: boolean `true`, "
     "expected a string"},
    {"extension_number", R"({"options":{"filters":[{"name":"A","extensions":["png",3]}]}})",
     "invalid args `options` for command `plugin:dialog|save`: `filters[0].extensions[1]`: invalid type: integer `3`, "
     "expected a string"},
    {"options_not_object", R"({"options":[1]})",
     "invalid args `options` for command `plugin:dialog|save`: invalid type: sequence, expected a map"},
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of `OptionsCase`;
// without it a failure would print the struct's raw bytes.
void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }

class SaveDialogOptionsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(SaveDialogOptionsTest, ReadsOrRefusesWithoutThrowing) {
  const auto& c = GetParam();
  // Declared outside the macro because `ASSERT_NO_THROW` runs its statement in a block of its own,
  // and the result is needed afterwards.
  std::expected<SaveDialogOptions, std::string> r;
  ASSERT_NO_THROW(r = decode_save_dialog_options(json::parse(c.args)));
  // The streamed `r.error()` is evaluated only when the expectation fails, which is when an error
  // exists.
  if (std::string_view(c.error).empty()) EXPECT_TRUE(r) << r.error();
  else {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
}

// Row names become test name suffixes, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Host, SaveDialogOptionsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SaveDialogOptions, PageShapeGivesNameAndOneFilter) {
  auto r = decode_save_dialog_options(
      json::parse(R"({"options":{"defaultPath":"board.png","filters":[{"name":"PNG","extensions":["png"]}]}})"));
  ASSERT_TRUE(r);
  // The input has no title, so this is the decoder's default.
  EXPECT_EQ(r->title, "Save File");
  EXPECT_EQ(r->default_path, "board.png");
  ASSERT_EQ(r->filters.size(), 1u);
  EXPECT_EQ(r->filters[0].name, "PNG");
  EXPECT_EQ(r->filters[0].extensions, std::vector<std::string>{"png"});
}

}  // namespace
