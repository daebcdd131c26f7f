/*
 * Feeds JSON texts to validate_board_schema and checks the header it returns or the exact wording
 * and position of its refusal. Most texts are built by with() or written out whole, and error_of()
 * turns a result into one string that can be compared. The last two tests ask a different
 * question: whether validate_board_schema and validate_board_schema_reference give the same
 * verdict, whatever that verdict is. They need no expected text, so odd and randomly damaged input
 * can be used there. Nothing is written to disk and no state passes between tests.
 */
#include <gtest/gtest.h>
#include <glib.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <random>

#include "board_test_support.hpp"
#include "commands/board_storage.hpp"

using namespace nuvra;
using namespace nuvra::testing;

namespace {

// The value of `createdAt` is spliced in as raw JSON, so a caller can pass `-0`, `1e3` or a quoted
// string and test the token itself. `extra` lands between `"updatedAt":2` and the closing brace,
// so it has to bring its own leading comma: with("1", R"(,"zoom":1)") ends in
// `"updatedAt":2,"zoom":1}`.
std::string with(const std::string& created_at, const std::string& extra = "") {
  return R"({"schemaVersion":"1.0.0","id":"i","title":"t","createdAt":)" + created_at + R"(,"updatedAt":2)" + extra +
         "}";
}

// An accepted text yields a marker that no expected refusal equals, so a wrongly accepted document
// shows up as a plain string mismatch instead of needing a separate check.
std::string error_of(std::string_view text) {
  auto r = validate_board_schema(text);
  return r ? std::string("<accepted>") : r.error().to_string();
}

// All five header fields go into the string, so two readers that both accept a text but read, say,
// a different title still compare as unequal. A refusal carries its full message, position
// included.
std::string verdict(const Result<BoardMetadataHeader>& r) {
  if (!r) return "refused: " + r.error().to_string();
  return fmt::format("accepted: {}|{}|{}|{}|{}", r->schemaVersion, r->id, r->title, r->createdAt, r->updatedAt);
}

// The check's fast reader may only ever accept what the event reader accepts,
// with the same header; its refusals are the event reader's.
void expect_readers_agree(std::string_view text, const std::string& name) {
  EXPECT_EQ(verdict(validate_board_schema(text)), verdict(validate_board_schema_reference(text))) << name;
}

}  // namespace

// The times are in the range of 1.7 trillion, far above the 32-bit maximum of 4294967295, so a
// reader that narrowed them would fail here. The title covers two-byte and three-byte UTF-8
// sequences.
TEST(BoardSchema, AcceptsTheFixtureAndReadsTheHeader) {
  const std::string text = fixture_text();
  auto h = validate_board_schema(text);
  ASSERT_TRUE(h) << h.error().to_string();
  EXPECT_EQ(h->schemaVersion, "1.0.0");
  EXPECT_EQ(h->id, "nuvra-board-current");
  EXPECT_EQ(h->title, "Moodboard — Café ✨");
  EXPECT_EQ(h->createdAt, 1718000123456u);
  EXPECT_EQ(h->updatedAt, 1718000123457u);
}

// The shared fixture must stay exactly what the page's serialiser writes:
// two-space indentation, ": " separators, UTF-8 as itself, no final newline.
TEST(BoardSchema, FixtureIsInThePagesSerialisedForm) {
  const std::string text = fixture_text();
  // ordered_json keeps members in the order they were read. The plain json type sorts them by
  // name, and the dump could then differ from the text even when the fixture is right.
  EXPECT_EQ(nlohmann::ordered_json::parse(text).dump(2), text);
  auto doc = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (const auto& [k, v] : doc.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"schemaVersion", "id", "title", "theme", "projectName", "boards",
                                             "activeBoardId", "createdAt", "updatedAt", "items", "connections",
                                             "viewport", "queue"}));
  // A fatal assertion, because the next lines index into `boards` and must not run on a shorter
  // array.
  ASSERT_EQ(doc["boards"].size(), 2u);
  EXPECT_EQ(doc["boards"][0]["items"], doc["items"]) << "top-level items mirror the active board";
  EXPECT_EQ(doc["boards"][0]["connections"], doc["connections"]);
}

TEST(BoardSchema, AcceptedShapes) {
  const std::pair<const char*, std::string> cases[] = {
      {"minus zero counts as 0", with("-0")},
      {"largest u64", with("18446744073709551615")},
      {"trailing white space", with("1") + " \n\t\r "},
      {"members in any order among others",
       R"({"items":[{"a":[1,2,{"b":null}]}],"updatedAt":2,"title":"t","x":{"id":5},"createdAt":1,"id":"i","schemaVersion":"1.0.0"})"},
      {"duplicates outside the header are skipped", with("1", R"(,"items":[],"items":[{"id":1,"id":2}])")},
      {"escaped member name", R"({"schemaVersion":"1.0.0","id":"i","\u0074itle":"t","createdAt":1,"updatedAt":2})"},
      {"array form", R"(["1.0.0","i","t",1,2])"},
      {"unpaired surrogate escapes in other members", with("1", R"(,"items":[{"text":"\ud83d x \udc00 \\ud800"}])")},
  };
  for (const auto& [name, text] : cases) EXPECT_EQ(error_of(text), "<accepted>") << name;
  // Acceptance alone would not show a value that was clamped or rounded. 18446744073709551615 is
  // 2^64 - 1, which a double cannot hold exactly, so the number must be read as an integer.
  EXPECT_EQ(validate_board_schema(with("18446744073709551615"))->createdAt, 18446744073709551615u);
}

// Positions count from 1. In the repeated title case the second `"title"` fills columns 47 to 53,
// so column 53 is its closing quote: the duplicate is reported at the name, before its value is
// read. In `{"schemaVersion":1.0}` the number fills columns 18 to 20, and the error is placed at
// column 21, on the brace that ends it.
TEST(BoardSchema, RefusalTexts) {
  const std::string sv = "Storage error: Board schema validation failed: ";
  const std::string fixture = fixture_text();
  struct Case {
    const char* name;
    std::string text;
    std::string want;  // whole text, or its beginning when `prefix`
    bool prefix = false;
  };
  // The NUL case passes an explicit length of 3, since a std::string made from the bare literal
  // would stop at the first NUL and lose the bytes under test. Its expected column is the
  // document's size plus one, the place of the NUL itself.
  const Case cases[] = {
      {"empty object", "{}", sv + "missing field `schemaVersion` at line 1, column 2"},
      {"empty text", "", sv + "parse error at line 1, column 1: syntax error while parsing value", true},
      {"not JSON", "hello", sv + "parse error at line 1, column 1: syntax error while parsing value", true},
      {"wrong version", R"({"schemaVersion":"1.0","id":"i","title":"t","createdAt":1,"updatedAt":2})",
       "Storage error: Unsupported schema version: '1.0' (expected '1.0.0')"},
      {"version 2.0.0", R"({"schemaVersion":"2.0.0","id":"i","title":"t","createdAt":1,"updatedAt":2})",
       "Storage error: Unsupported schema version: '2.0.0' (expected '1.0.0')"},
      {"version as number", R"({"schemaVersion":1.0})",
       sv + "invalid type: floating point `1.0`, expected a string at line 1, column 21"},
      {"fraction", with("1.5"), sv + "invalid type: floating point `1.5`, expected u64", true},
      {"exponent", with("1e3"), sv + "invalid type: floating point `1e3`, expected u64", true},
      {"negative", with("-1"), sv + "invalid value: integer `-1`, expected u64", true},
      {"above u64", with("18446744073709551616"),
       sv + "invalid value: integer `18446744073709551616`, expected u64", true},
      {"time as string", with(R"("5")"), sv + "invalid type: string \"5\", expected u64", true},
      {"title as object", R"({"schemaVersion":"1.0.0","id":"i","title":{"a":1}})",
       sv + "invalid type: map, expected a string", true},
      {"repeated title", R"({"schemaVersion":"1.0.0","id":"i","title":"a","title":"b","createdAt":1,"updatedAt":2})",
       sv + "duplicate field `title` at line 1, column 53"},
      {"repeated time with equal value", with("1", R"(,"createdAt":1)"), sv + "duplicate field `createdAt`", true},
      {"trailing characters", with("1") + " x", sv + "parse error at line 1, column", true},
      {"number overflow elsewhere", with("1", R"(,"zoom":1e400)"), sv + "number overflow parsing '1e400'", true},
      {"byte order mark", "\xEF\xBB\xBF" + with("1"), sv + "byte order mark", true},
      {"NUL after the document", with("1") + std::string("\0{}", 3),
       sv + "parse error at line 1, column " + std::to_string(with("1").size() + 1) +
           ": syntax error while parsing value - unexpected NUL byte; expected end of input"},
      {"short array", R"(["1.0.0","i","t",1])",
       sv + "invalid length 4, expected struct BoardMetadataHeader with 5 elements", true},
      {"long array", R"(["1.0.0","i","t",1,2,3])",
       sv + "invalid length 6, expected struct BoardMetadataHeader with 5 elements", true},
      {"scalar document", R"("board")", sv + "invalid type: string \"board\", expected struct BoardMetadataHeader",
       true},
      {"truncated document", fixture.substr(0, fixture.size() / 2),
       sv + "parse error at line", true},
      {"half-written: last brace missing", fixture.substr(0, fixture.size() - 1), sv + "parse error at line", true},
  };
  for (const auto& c : cases) {
    std::string got = error_of(c.text);
    // Prefix cases pin the kind of error and leave the rest of the message open. The other cases
    // fix the whole text, so a change in wording or position fails them.
    if (c.prefix) EXPECT_TRUE(got.starts_with(c.want)) << c.name << "\n got: " << got << "\nwant: " << c.want;
    else EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(BoardSchema, PositionsCountLinesAndColumns) {
  const std::string text = "{\n  \"schemaVersion\": \"1.0.0\",\n  \"id\": \"a\",\n  \"title\": \"t\",\n  \"createdAt\": 1\n}";
  EXPECT_EQ(error_of(text), "Storage error: Board schema validation failed: missing field `updatedAt` at line 6, column 1");
}

TEST(BoardSchema, MessagesStayShortAndValidUtf8) {
  // A picture-sized string in a header member and a damaged byte at the end of
  // one: neither may be echoed whole, and the text must remain valid UTF-8.
  std::string huge(1 << 20, 'A');
  // The quotes make the megabyte of text a string where a number belongs, so the type error would
  // quote it in full if the message were not shortened. The failure output is cut to 300 bytes for
  // the same reason.
  std::string e1 = error_of(with("\"" + huge + "\""));
  EXPECT_LT(e1.size(), 300u) << e1.substr(0, 300);
  EXPECT_NE(e1.find("expected u64"), std::string::npos);

  std::string e2 = error_of(with("1", R"(,"src":")" + huge + "\xFF\"}"));
  EXPECT_LT(e2.size(), 400u);
  EXPECT_NE(e2.find("ill-formed UTF-8"), std::string::npos) << e2;
  // The length is passed explicitly, so a NUL inside the message would also count as invalid
  // instead of ending the check early.
  EXPECT_TRUE(g_utf8_validate(e2.data(), static_cast<gssize>(e2.size()), nullptr));
}

// The cases sit where JSON readers commonly part ways: nesting depth, number range, surrogate
// escapes, malformed UTF-8 and bytes after the document. No verdict is stated for them, so a
// change that moves both readers together passes here and has to be caught by the tests with fixed
// expectations.
TEST(BoardSchema, FastAndEventReadersAgreeWhereJsonReadersDiffer) {
  // The brackets balance, 1100 opening and 1100 closing, so the text is well formed and depth is
  // the one thing a reader could object to.
  const std::string deep = std::string(1100, '[') + std::string(1100, ']');
  const std::pair<const char*, std::string> cases[] = {
      {"nesting deeper than 1024", with("1", R"(,"deep":)" + deep)},
      {"integer beyond 64 bits elsewhere", with("1", R"(,"zoom":123456789012345678901234567890)")},
      {"float that underflows elsewhere", with("1", R"(,"zoom":1e-400)")},
      {"float that overflows elsewhere", with("1", R"(,"zoom":1e400)")},
      {"lone high surrogate in the title",
       R"({"schemaVersion":"1.0.0","id":"i","title":"a\ud83d","createdAt":1,"updatedAt":2})"},
      {"lone low surrogate in the id", R"({"schemaVersion":"1.0.0","id":"\udc00x","title":"t","createdAt":1,"updatedAt":2})"},
      {"surrogate pair in the title",
       R"({"schemaVersion":"1.0.0","id":"i","title":"\ud83d\ude00","createdAt":1,"updatedAt":2})"},
      {"escaped NUL in the title", R"({"schemaVersion":"1.0.0","id":"i","title":"a\u0000b","createdAt":1,"updatedAt":2})"},
      {"one member named twice, once by escapes",
       R"({"schemaVersion":"1.0.0","id":"i","title":"a","\u0074itle":"b","createdAt":1,"updatedAt":2})"},
      {"header only inside a nested object",
       R"({"x":{"schemaVersion":"1.0.0","id":"i","title":"t","createdAt":1,"updatedAt":2}})"},
      {"raw control character", with("1", ",\"t\":\"a\x01b\"")},
      {"raw DEL character", with("1", ",\"t\":\"a\x7F\"")},
      {"overlong UTF-8", with("1", ",\"t\":\"\xC0\xAF\"")},
      {"UTF-8 encoded surrogate", with("1", ",\"t\":\"\xED\xA0\x80\"")},
      {"code point above U+10FFFF", with("1", ",\"t\":\"\xF4\x90\x80\x80\"")},
      {"UTF-8 outside strings", with("1") + "\xC3\xA9"},
      {"NUL after the document", with("1") + std::string(1, '\0')},
      {"a second document", with("1") + "{}"},
      {"closing bracket too many", with("1") + "]"},
      {"invalid escape elsewhere", with("1", R"(,"t":"\x")")},
      {"short unicode escape elsewhere", with("1", R"(,"t":"\u12")")},
      {"missing comma elsewhere", with("1", R"(,"a":[1 2])")},
      {"trailing comma", with("1", ",")},
      {"literal typo", with("1", R"(,"b":tru)")},
      {"leading zero", with("1", R"(,"n":01)")},
      {"array form with a float time", R"(["1.0.0","i","t",1.0,2])"},
      {"array form with minus zero", R"(["1.0.0","i","t",-0,2])"},
      {"array form with a nested array", R"([["1.0.0"],"i","t",1,2])"},
      {"white space only", " \n"},
      {"minus zero and the largest u64", with("-0").replace(with("-0").find(":2"), 2, ":18446744073709551615")},
  };
  // A disagreement is a non-fatal failure, so one run lists every case on which the readers
  // differ.
  for (const auto& [name, text] : cases) expect_readers_agree(text, name);
}

TEST(BoardSchema, FastAndEventReadersAgreeOnDamagedFixtures) {
  // Random edits, seeded so that a failure names a text that can be rebuilt.
  const std::string fixture = fixture_text();
  // The characters are those that change how JSON is read: structure, quotes and escapes, parts of
  // numbers and literals, control characters, and UTF-8 lead and continuation bytes that end up
  // out of place.
  const std::string alphabet = "{}[]:,\"\\ u0123456789.eE+-tfnl\n\t\x01\x7F\xC3\xA9\xE2\xED\xFF";
  // The standard fixes the output of mt19937 for a given seed, and taking remainders keeps the
  // choices equally fixed. A std::uniform_int_distribution may differ between standard libraries,
  // which would make a failing number useless elsewhere.
  std::mt19937 rng(20240611);
  for (int i = 0; i < 3000; ++i) {
    std::string text = fixture;
    // One to three edits keep most of the text intact, so damage is often met deep inside the
    // document and not just at its start.
    for (int edits = 1 + static_cast<int>(rng() % 3); edits > 0; --edits) {
      // The position lies within the current text, which shrinks or grows with each edit. The
      // fixture is far longer than the three characters that could be erased, so the remainder is
      // never taken by zero.
      std::size_t at = rng() % text.size();
      char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 3) {
        case 0: text.erase(at, 1); break;
        case 1: text.insert(at, 1, c); break;
        default: text[at] = c;
      }
    }
    // The generator runs on from one text to the next, so rebuilding number i means replaying the
    // loop from 0, not reseeding for i alone.
    expect_readers_agree(text, "edited fixture #" + std::to_string(i));
  }
}
