// Hostile input for every companion route, in one table: wrong types, missing
// keys, NUL bytes, overlong texts, deep nesting, non-finite numbers, bad UTF-8,
// oversize bodies, bad methods and foreign Origin or Host headers. Each row
// names the exact answer; nothing refused reaches the page, and the server
// answers normally afterwards.
#include <gtest/gtest.h>

#include "companion/payload.hpp"
#include "companion/server.hpp"
#include "companion_support.hpp"

using namespace nuvra;
using namespace nuvra::testing;
using json = nlohmann::json;

namespace {

// Compared byte for byte, so the order of keys counts. They are alphabetical here, as
// nlohmann::json prints an object by default, and a changed version or endpoint list must be
// changed here too.
constexpr std::string_view kStatus =
    R"({"app":"nuvra","cli":true,"companion":true,"endpoints":["GET /api/status","GET /api/board","POST /api/agent/command","POST /api/cli","POST /api/image","POST /api/text","POST /api/queue"],"status":"ok","version":"1.2.1"})";
// The keys are not in alphabetical order, unlike those of the status text, and must stay as
// written.
constexpr std::string_view kEmptyBoard = R"({"title":"Untitled","items":[],"connections":[]})";
// A body with a single action counts as one command, hence the 1.
constexpr std::string_view kAccepted = R"({"accepted":true,"count":1,"ok":true})";
constexpr std::string_view kClip = R"({"ok":true,"success":true})";
constexpr std::string_view kNoAction = R"({"error":"Payload must include 'action' string or 'commands' array","ok":false})";
// The number is the position in the commands array. One bad entry refuses the whole batch: in the
// row with null followed by a valid command, nothing is emitted.
constexpr std::string_view kFirstMissing = R"({"error":"commands[0] is missing string field 'action'","ok":false})";
constexpr std::string_view kNotUtf8 = R"({"error":"Request body must be valid UTF-8","ok":false})";
// The limit is 5 * 1024 * 1024 = 5242880 bytes, so the row that declares 5242881 is one past it.
constexpr std::string_view kTooLarge = R"({"error":"Request body exceeds 5 MB limit","ok":false})";
constexpr std::string_view kBadRequest = R"({"error":"Bad request","ok":false})";
// Here ok comes before error, unlike in the other error texts; an exact comparison fails if they
// are swapped.
constexpr std::string_view kNotAllowed = R"({"ok":false,"error":"Method not allowed"})";
constexpr std::string_view kWebPage = R"({"error":"Requests from web pages are not accepted","ok":false})";
constexpr std::string_view kForeignHost = R"({"error":"Host not allowed","ok":false})";
// Left open at ": " so that the test compares it as a prefix; what follows is the detail of the
// particular parse error.
constexpr std::string_view kInvalidJson = R"({"error":"Invalid JSON: )";

// The parts of the request are std::string because some rows contain NUL bytes, at which a plain C
// string would end.
struct Hostile {
  const char* what;
  std::string method;
  std::string target;
  std::string headers;              // extra header lines; "{host}" stands for this server's Host header
  // With nullopt the test adds no Content-Length, which leaves a row free to put its own length or
  // transfer coding in headers. An empty text would differ: it sends a length of 0.
  std::optional<std::string> body;  // sent with its Content-Length
  int status;
  std::string reply;                // exact, or a prefix when it ends with ": "
  // Rows that leave this out also check that no event was recorded.
  bool emitted = false;             // the parsed body reaches the page
};

// Well-formed JSON for any depth above zero, so depth is the one thing wrong with it: nested(3) is
// [[[]]].
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Builds the rows without knowing the port, which is chosen when the server binds; the placeholder
// is filled in for each request.
std::vector<Hostile> hostile_inputs() {
  // Rows put further header lines after this one. Those about the Host header replace it, add a
  // second line or send none.
  const std::string host = "{host}";
  // 1048576 letters, far below the body limit, to show that a long text alone is no reason to
  // refuse.
  const std::string big_text = R"({"action":"add_sticky","text":")" + std::string(1u << 20, 'x') + R"("})";
  // Rows with a NUL in a literal pass its length, because the constructor would otherwise stop at
  // the NUL: "/api/status\0x" is 11 + 1 + 1 = 13 bytes. A changed literal needs a new count, or
  // the request is cut short or runs past the text.
  return {
      // Wrong types and missing keys on the agent routes.
      {"action is a number", "POST", "/api/agent/command", host, R"({"action":5})", 400, std::string(kNoAction)},
      {"action is null", "POST", "/api/cli", host, R"({"action":null})", 400, std::string(kNoAction)},
      {"commands is an object", "POST", "/api/cli", host, R"({"commands":{"action":"x"}})", 400, std::string(kNoAction)},
      {"command action is an array", "POST", "/api/agent/command", host, R"({"commands":[{"action":["add_node"]}]})",
       400, std::string(kFirstMissing)},
      {"command is null", "POST", "/api/cli", host, R"({"commands":[null,{"action":"a"}]})", 400,
       std::string(kFirstMissing)},
      {"body is true", "POST", "/api/agent/command", host, "true", 400, std::string(kNoAction)},
      {"body is a number", "POST", "/api/cli", host, "42", 400, std::string(kNoAction)},
      {"empty object", "POST", "/api/cli", host, "{}", 400, std::string(kNoAction)},
      {"misspelt key", "POST", "/api/agent/command", host, R"({"command":"add_node"})", 400, std::string(kNoAction)},
      {"command without action", "POST", "/api/cli", host, R"({"commands":[{}]})", 400, std::string(kFirstMissing)},
      // Clips take any JSON value.
      {"clip of odd shape", "POST", "/api/image", host, R"({"target":{"nested":[1]},"src":5})", 200, std::string(kClip),
       true},
      {"clip of null", "POST", "/api/queue", host, "null", 200, std::string(kClip), true},
      // NUL bytes: escaped they are text; raw they are not JSON; in the request head they are refused.
      {"escaped NUL", "POST", "/api/cli", host, R"({"action":"add\u0000node"})", 200, std::string(kAccepted), true},
      {"raw NUL in a string", "POST", "/api/cli", host, std::string("{\"action\":\"a\0b\"}", 16), 400,
       std::string(kInvalidJson)},
      {"raw NUL after the value", "POST", "/api/text", host, std::string("{}\0", 3), 400,
       R"({"error":"Invalid JSON: parse error at line 1, column 3: unexpected NUL byte after the value","ok":false})"},
      {"NUL in the target", "GET", std::string("/api/status\0x", 13), host, std::nullopt, 400, std::string(kBadRequest)},
      {"NUL in the Origin", "POST", "/api/cli", host + "Origin: chrome-extension://ab" + std::string(1, '\0') + "cd\r\n",
       R"({"action":"a"})", 400, std::string(kBadRequest)},
      {"NUL in the Host", "GET", "/api/board", "Host: 127.0.0.1" + std::string(1, '\0') + "\r\n", std::nullopt, 400,
       std::string(kBadRequest)},
      // Overlong texts.
      {"a megabyte of text", "POST", "/api/agent/command", host, big_text, 200, std::string(kAccepted), true},
      {"target of 9000 bytes", "GET", "/api/status" + std::string(9000, 'a'), host, std::nullopt, 414,
       R"({"error":"Request target too long","ok":false})"},
      {"target of 40 KiB", "GET", "/" + std::string(40u << 10, 'a'), host, std::nullopt, 414,
       R"({"error":"Request target too long","ok":false})"},
      {"header of 40 KiB", "GET", "/api/board", host + "X-Long: " + std::string(40u << 10, 'a') + "\r\n", std::nullopt,
       431, R"({"error":"Request header fields too large","ok":false})"},
      // Deep nesting.
      {"arrays past the depth limit", "POST", "/api/image", host, nested(companion::kMaxJsonDepth + 1), 400,
       R"({"error":"Invalid JSON: nesting deeper than 512 levels","ok":false})"},
      {"objects past the depth limit", "POST", "/api/cli", host,
       [] {
         std::string s;
         // The bound is inclusive, so this opens one object more than the limit allows: 513 for a
         // limit of 512. The same number of braces closes them, which leaves depth as the sole
         // error.
         for (std::size_t i = 0; i <= companion::kMaxJsonDepth; ++i) s += R"({"a":)";
         return s + "1" + std::string(companion::kMaxJsonDepth + 1, '}');
       }(),
       400, R"({"error":"Invalid JSON: nesting deeper than 512 levels","ok":false})"},
      // Non-finite numbers.
      {"NaN", "POST", "/api/cli", host, R"({"action":"x","n":NaN})", 400, std::string(kInvalidJson)},
      {"Infinity", "POST", "/api/text", host, R"([-Infinity])", 400, std::string(kInvalidJson)},
      {"1e400", "POST", "/api/cli", host, R"({"action":"x","n":1e400})", 400,
       R"({"error":"Invalid JSON: number overflow parsing '1e400'","ok":false})"},
      {"-1e400", "POST", "/api/image", host, R"([-1e400])", 400,
       R"({"error":"Invalid JSON: number overflow parsing '-1e400'","ok":false})"},
      // Bad UTF-8, raw or escaped.
      {"overlong encoding", "POST", "/api/text", host, "{\"t\":\"\xc0\xaf\"}", 400, std::string(kNotUtf8)},
      {"past U+10FFFF", "POST", "/api/queue", host, "{\"t\":\"\xf4\x90\x80\x80\"}", 400, std::string(kNotUtf8)},
      {"truncated sequence", "POST", "/api/agent/command", host, "\"\xe2\x82", 400, std::string(kNotUtf8)},
      {"escaped lone surrogate", "POST", "/api/text", host, R"({"t":"\ud800"})", 400, std::string(kInvalidJson)},
      // Oversize or unreadable bodies, refused from the head alone.
      {"declared one byte too many", "POST", "/api/cli", host + "Content-Length: 5242881\r\n", std::nullopt, 413,
       std::string(kTooLarge)},
      {"length past 64 bits", "POST", "/api/image", host + "Content-Length: 99999999999999999999999\r\n", std::nullopt,
       413, std::string(kTooLarge)},
      {"negative length", "POST", "/api/text", host + "Content-Length: -1\r\n", std::nullopt, 413,
       std::string(kTooLarge)},
      {"length that is not a number", "POST", "/api/cli", host + "Content-Length: abc\r\n", std::nullopt, 400,
       std::string(kInvalidJson)},
      {"unknown transfer coding", "POST", "/api/agent/command", host + "Transfer-Encoding: gzip\r\n", std::nullopt, 400,
       R"({"error":"Failed to read body: unsupported transfer coding","ok":false})"},
      {"chunk size that is not hex", "POST", "/api/cli", host + "Transfer-Encoding: chunked\r\n",
       std::nullopt, 400, R"({"error":"Failed to read body: malformed request body","ok":false})"},
      // Bad methods.
      {"unknown method", "POSTX", "/api/cli", host, R"({"action":"a"})", 405, std::string(kNotAllowed)},
      {"CONNECT", "CONNECT", "/api/status", host, std::nullopt, 405, std::string(kNotAllowed)},
      {"HEAD of the board", "HEAD", "/api/board", host, std::nullopt, 405, ""},
      {"small letters", "post", "/api/cli", host, R"({"action":"a"})", 405, std::string(kNotAllowed)},
      // Foreign Origin or Host.
      {"web page Origin", "GET", "/api/board", host + "Origin: https://evil.example\r\n", std::nullopt, 403,
       std::string(kWebPage)},
      {"opaque Origin", "POST", "/api/queue", host + "Origin: null\r\n", R"({"a":1})", 403, std::string(kWebPage)},
      {"extension then web page", "OPTIONS", "/api/cli",
       host + "Origin: chrome-extension://abc\r\nOrigin: https://evil.example\r\n", std::nullopt, 403,
       std::string(kWebPage)},
      {"two Host headers", "GET", "/api/status", host + "Host: evil.example\r\n", std::nullopt, 403,
       std::string(kForeignHost)},
      {"rebound host name", "POST", "/api/cli", "Host: evil.example\r\n", R"({"action":"a"})", 403,
       std::string(kForeignHost)},
      {"no Host", "GET", "/api/board", "", std::nullopt, 403, std::string(kForeignHost)},
      // An empty Origin is no browser's: it counts as none.
      {"empty Origin", "GET", "/api/board", host + "Origin: \r\n", std::nullopt, 200, std::string(kEmptyBoard)},
  };
}

TEST(CompanionHostileInput, EveryRouteAnswersTheExactErrorAndKeepsServing) {
  // Declared before the server, so the folder is removed after the server has stopped.
  TempDir dir;
  auto log = std::make_shared<EventLog>();
  // One server takes the whole table, so a row that upset it would also show in the rows after it.
  RunningServer server(AppPaths{.data_dir = dir.path}, log);
  // Built after the server is up, since it contains the port.
  const std::string host_line = "Host: " + server.host() + "\r\n";
  for (const auto& c : hostile_inputs()) {
    // Adds the row's description to each failure reported inside the loop.
    SCOPED_TRACE(c.what);
    // Drops the previous row's event, so the counts below belong to this request alone.
    log->clear();
    std::string headers = c.headers;
    // 6 is the length of "{host}". A row without the placeholder keeps its headers unchanged,
    // which is how a request without a Host is sent.
    if (auto at = headers.find("{host}"); at != std::string::npos) headers.replace(at, 6, host_line);
    // raw_exchange reads until the server ends the connection. Without Connection: close an
    // answered row could wait for the full 15 s limit.
    std::string req = c.method + " " + c.target + " HTTP/1.1\r\n" + headers + "Connection: close\r\n";
    // size() counts bytes, NUL bytes included, so the declared length matches what is sent.
    if (c.body) req += "Content-Length: " + std::to_string(c.body->size()) + "\r\n";
    // A chunked body whose size line is not hex.
    if (c.headers.find("chunked") != std::string::npos) req += "\r\nzz\r\nabc\r\n0\r\n";
    // Ends the head. In the chunked row the head was already closed by the line above, and this
    // ends the last chunk instead.
    req += "\r\n";
    if (c.body) req += *c.body;
    auto r = parse_responses(raw_exchange(server.port(), req));
    // Exactly one reply: none would make r[0] invalid, and a second would mean that part of the
    // input was taken for another request.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].status, c.status);
    // An expected text that ends with ": " is a prefix. An empty one, as in the HEAD row, goes to
    // the exact comparison and requires an empty body.
    if (c.reply.ends_with(": "))
      EXPECT_TRUE(r[0].body.starts_with(c.reply)) << r[0].body;
    else
      EXPECT_EQ(r[0].body, c.reply);
    EXPECT_EQ(r[0].header("Content-Type"), "application/json");
    // Read straight after the reply, without waiting, so the test relies on an event being
    // recorded before its request is answered.
    auto events = log->events();
    if (c.emitted) {
      ASSERT_EQ(events.size(), 1u);
      // Compares parsed values, so spacing and key order do not matter. A row marked as emitted
      // must have a body, since it is dereferenced here.
      EXPECT_EQ(events[0].payload, json::parse(*c.body));
    } else {
      EXPECT_TRUE(events.empty());
    }
  }
  // An ordinary request after the whole table, to the same server, must still get the full status
  // text.
  auto r = parse_responses(raw_exchange(server.port(), "GET /api/status HTTP/1.1\r\n" + host_line +
                                                            "Connection: close\r\n\r\n"));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].body, kStatus);
  // Covers the accepted rows as well: clips and commands reach the page as events and leave no
  // file behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << "the server wrote into the data folder";
}

}  // namespace
