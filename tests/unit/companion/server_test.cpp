// The companion server over real sockets: routes and reply bytes, body limits,
// refused input, the events handed to the page, and the server's behaviour
// towards slow, idle and malformed clients.
#include <gtest/gtest.h>

#include <fstream>

#include "companion/payload.hpp"
#include "companion/server.hpp"
#include "companion_support.hpp"

using namespace nuvra;
using namespace nuvra::testing;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Replies are compared byte for byte, so key order and spacing in these texts are part of what is
// tested.
constexpr std::string_view kStatus =
    R"({"app":"nuvra","cli":true,"companion":true,"endpoints":["GET /api/status","GET /api/board","POST /api/agent/command","POST /api/cli","POST /api/image","POST /api/text","POST /api/queue"],"status":"ok","version":"1.2.1"})";
constexpr std::string_view kClip = R"({"ok":true,"success":true})";
// Here "ok" comes before "error", while kNoAction and the other agent refusals have the keys the
// other way round. Keep each order as it stands, since a comparison of parsed values would not see
// the difference but these tests do.
constexpr std::string_view kNotFound = R"({"ok":false,"error":"Not found"})";
constexpr std::string_view kNotAllowed = R"({"ok":false,"error":"Method not allowed"})";
constexpr std::string_view kEmptyBoard = R"({"title":"Untitled","items":[],"connections":[]})";
constexpr std::string_view kNoAction = R"({"error":"Payload must include 'action' string or 'commands' array","ok":false})";

// Gives each test its own folder, event log and running server. The server is declared last so
// that it is destroyed first, while the log and the folder it was started with still exist.
struct ServerFixture : ::testing::Test {
  TempDir dir;
  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
  std::unique_ptr<RunningServer> server;

  // Creates the data folder before the server starts, so a test can put a board file there at
  // once. The options are a parameter because SlowClientFixture starts the same server with other
  // timeouts.
  void start(companion::ServerOptions options = RunningServer::test_options()) {
    AppPaths paths;
    paths.data_dir = dir.path / "data";
    std::filesystem::create_directories(paths.data_dir);
    server = std::make_unique<RunningServer>(paths, log, options);
  }
  void SetUp() override { start(); }

  // Builds the request line and a Host header naming this server. The blank line that ends the
  // headers is left to the caller: head("GET", "/api/status", "\r\n") is a complete request, while
  // headers passed in extra must each bring their own line ending.
  std::string head(std::string_view method, std::string_view target, std::string_view extra = {}) const {
    return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: " + server->host() + "\r\n" +
           std::string(extra);
  }
  // One request on its own connection.
  RawResponse send(std::string_view method, std::string_view target, std::optional<std::string_view> body = {},
                   std::string_view extra_headers = {}) {
    std::string req = head(method, target, extra_headers) + "Connection: close\r\n";
    // No body and an empty body are different requests: the first has no Content-Length at all,
    // the second sends "Content-Length: 0". The empty POST in the route table depends on this.
    if (body) req += "Content-Length: " + std::to_string(body->size()) + "\r\n";
    req += "\r\n";
    if (body) req += *body;
    auto responses = parse_responses(raw_exchange(server->port(), req));
    // A fatal assertion cannot be used in a function that returns a value, so a wrong count is
    // only recorded here. The empty response returned below then fails the caller's own checks
    // without reading past the end.
    EXPECT_EQ(responses.size(), 1u) << method << " " << target;
    return responses.empty() ? RawResponse{} : responses.front();
  }
};

// Runs one table through send(): each row gives a request, the exact reply and the event it must
// cause, if any. A new route or a changed prefix should show up here as a row.
TEST_F(ServerFixture, RoutesAnswerTheirBodiesAndEvents) {
  struct Case {
    const char* method;
    const char* target;
    std::optional<std::string> body;
    int status;
    // The prefix form is for JSON syntax errors, where the rest of the message comes from the
    // parser and is not fixed by this test.
    std::string reply;        // exact, or a prefix when PREFIX
    bool prefix;
    const char* event;        // nullptr: nothing emitted
  };
  // Thirty digits do not fit a 64-bit integer. The number must neither be refused nor break the
  // request, and the event has to hold the same value that json::parse makes of this text.
  const std::string big_integer = R"({"action":"add_node","n":123456789012345678901234567890})";
  // The API paths are matched by their beginning: "/api/statusfoo" gives the status and
  // "/api/boards" the board. The root is matched whole, so "/" answers the status but "/?x=1" is
  // not found. GET on an agent path is a 404, while a method such as PUT is a 405 on a known path
  // too.
  const Case cases[] = {
      {"GET", "/", {}, 200, std::string(kStatus), false, nullptr},
      {"GET", "/api/status?x=1", {}, 200, std::string(kStatus), false, nullptr},
      {"GET", "/api/statusfoo", {}, 200, std::string(kStatus), false, nullptr},
      {"GET", "/api/boards", {}, 200, std::string(kEmptyBoard), false, nullptr},
      {"GET", "/?x=1", {}, 404, std::string(kNotFound), false, nullptr},
      {"GET", "/api/agent/command", {}, 404, std::string(kNotFound), false, nullptr},
      {"OPTIONS", "/whatever?x", {}, 204, "", false, nullptr},
      {"PUT", "/api/status", {}, 405, std::string(kNotAllowed), false, nullptr},
      {"DELETE", "/", {}, 405, std::string(kNotAllowed), false, nullptr},
      {"PATCH", "/api/cli", std::string("{}"), 405, std::string(kNotAllowed), false, nullptr},
      {"TRACE", "/", {}, 405, std::string(kNotAllowed), false, nullptr},
      // Every other POST target is a clip, whatever JSON it carries.
      {"POST", "/api/status", std::string(R"({"a":1})"), 200, std::string(kClip), false, "chrome-extension-clip"},
      {"POST", "/", std::string(R"({"type":"text","text":"hi"})"), 200, std::string(kClip), false,
       "chrome-extension-clip"},
      {"POST", "/api/text", std::string("[1,2]"), 200, std::string(kClip), false, "chrome-extension-clip"},
      {"POST", "/api/queue", std::string(R"("just text")"), 200, std::string(kClip), false, "chrome-extension-clip"},
      // "/api/clip" starts with "/api/cli": an agent request.
      {"POST", "/api/clip", std::string(R"({"type":"text","text":"hi"})"), 400, std::string(kNoAction), false, nullptr},
      {"POST", "/api/agent/command", std::string("[1,2]"), 400, std::string(kNoAction), false, nullptr},
      {"POST", "/api/cli", std::string(R"("add_node")"), 400, std::string(kNoAction), false, nullptr},
      {"POST", "/api/agent/command", std::string(R"({"commands":[]})"), 400,
       R"({"error":"commands array cannot be empty","ok":false})", false, nullptr},
      {"POST", "/api/agent/command", std::string(R"({"commands":[{"action":"add_node"},{"title":"x"}]})"), 400,
       R"({"error":"commands[1] is missing string field 'action'","ok":false})", false, nullptr},
      {"POST", "/api/cli", std::string(R"({"commands":[{"action":"a"},{"action":"b"},{"action":7}]})"), 400,
       R"({"error":"commands[2] is missing string field 'action'","ok":false})", false, nullptr},
      {"POST", "/api/agent/command", std::string(R"({"commands":"x","action":"reset_view"})"), 200,
       R"({"accepted":true,"count":1,"ok":true})", false, "nuvra-agent-command"},
      {"POST", "/api/agent/commandsXYZ?q", std::string(R"({"commands":[{"action":"a"},{"action":"b"},{"action":"c"}]})"),
       200, R"({"accepted":true,"count":3,"ok":true})", false, "nuvra-agent-command"},
      {"POST", "/api/cli", big_integer, 200, R"({"accepted":true,"count":1,"ok":true})", false, "nuvra-agent-command"},
      // Refused before any routing, on every target.
      {"POST", "/api/text", std::string(""), 400, R"({"error":"Invalid JSON: )", true, nullptr},
      {"POST", "/api/cli", std::string("{\"action\":"), 400, R"({"error":"Invalid JSON: )", true, nullptr},
      {"POST", "/api/image", std::string("{\"a\":\"\xff\"}"), 400,
       R"({"error":"Request body must be valid UTF-8","ok":false})", false, nullptr},
      // Not JSON either: the UTF-8 check comes first.
      {"POST", "/api/cli", std::string("\xc3\x28"), 400, R"({"error":"Request body must be valid UTF-8","ok":false})",
       false, nullptr},
      {"POST", "/api/cli", std::string("{\"action\":\"\xed\xa0\x80\"}"), 400,
       R"({"error":"Request body must be valid UTF-8","ok":false})", false, nullptr},
  };
  for (const auto& c : cases) {
    // Without this, events of earlier rows would be counted in the check for exactly one event or
    // none.
    log->clear();
    RawResponse r = send(c.method, c.target, c.body);
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    EXPECT_EQ(r.status, c.status);
    if (c.prefix)
      EXPECT_TRUE(r.body.starts_with(c.reply)) << r.body;
    else
      EXPECT_EQ(r.body, c.reply);
    // Reading the log right after the reply needs no waiting, because the server hands the event
    // over before it answers. EventIsHandedOverBeforeTheReply tests that order by itself.
    auto events = log->events();
    if (c.event) {
      // Fatal, since the next lines index the first event.
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].name, c.event);
      // The payload is the whole body, for clips and agent commands alike; nothing is wrapped
      // around it or taken out. A row that expects an event must therefore have a body.
      EXPECT_EQ(events[0].payload, json::parse(*c.body));
    } else {
      // Holds for reads and for refusals: a request answered with an error must not reach the
      // page.
      EXPECT_TRUE(events.empty());
    }
  }
}

TEST_F(ServerFixture, EventPayloadIsTheParsedValueWithSortedKeys) {
  send("POST", "/api/cli", R"({"title":"Ünïcode ✓","action":"add_node","action":"add_sticky","n":1.5,"z":[null,true]})");
  auto events = log->events();
  ASSERT_EQ(events.size(), 1u);
  // A repeated key keeps its last value; the writer sorts keys.
  EXPECT_EQ(events[0].payload.dump(), R"({"action":"add_sticky","n":1.5,"title":"Ünïcode ✓","z":[null,true]})");
}

// Collects one reply of each kind (success, preflight, not found, wrong method, bad JSON,
// oversize) and checks the shared headers on all of them. Counting each name catches a header that
// is set in two places, which a lookup by name could miss.
TEST_F(ServerFixture, EveryReplyCarriesTheFourHeadersOnce) {
  // One byte over the limit and made of spaces, so it is not JSON either. The expected 413 instead
  // of 400 shows that the size is checked before the text is parsed.
  const std::string oversize(companion::kMaxBodyBytes + 1, ' ');
  std::vector<RawResponse> replies = {
      send("GET", "/api/status"),       send("OPTIONS", "/"),          send("GET", "/nope"),
      send("HEAD", "/api/status"),      send("POST", "/api/cli", "{"), send("POST", "/api/cli", oversize),
      send("GET", "/api/board"),
  };
  // Matched to the replies by position, so the two lists must be changed together.
  const std::vector<int> statuses = {200, 204, 404, 405, 400, 413, 200};
  for (std::size_t i = 0; i < replies.size(); ++i) {
    const auto& r = replies[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(r.status, statuses[i]);
    for (const auto& [name, value] : companion::companion_response_headers()) {
      EXPECT_EQ(r.count(name), 1u) << name;
      EXPECT_EQ(r.header(name), value) << name;
    }
  }
  // HEAD is refused: the length of the refusal is announced, no body follows.
  EXPECT_EQ(replies[3].header("Content-Length"), "41");
  EXPECT_EQ(replies[1].body, "");
}

// Tests both sides of the limit with bodies of the same shape, so that the size is the only
// difference between the accepted and the refused one.
TEST_F(ServerFixture, BodyLimitIsExactlyFiveMebibytes) {
  const std::string prefix = R"({"action":"add_image","src":")";
  const std::string suffix = R"("})";
  // The prefix is 29 bytes and the suffix 2, so the filler is the limit less 31 and the whole body
  // lands exactly on the limit.
  std::string exact = prefix + std::string(companion::kMaxBodyBytes - prefix.size() - suffix.size(), 'A') + suffix;
  ASSERT_EQ(exact.size(), companion::kMaxBodyBytes);
  RawResponse ok = send("POST", "/api/agent/command", exact);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, R"({"accepted":true,"count":1,"ok":true})");
  ASSERT_EQ(log->events().size(), 1u);
  // The picture text must arrive at full length: a body cut at the limit would have a shorter
  // value or not parse at all.
  EXPECT_EQ(log->events()[0].payload["src"].get<std::string>().size(), exact.size() - prefix.size() - suffix.size());

  log->clear();
  const std::string too_long = R"({"error":"Request body exceeds 5 MB limit","ok":false})";
  // Still valid JSON with a valid action, but one byte longer. Only the size can be the reason for
  // a refusal.
  std::string over = prefix + std::string(companion::kMaxBodyBytes + 1 - prefix.size() - suffix.size(), 'A') + suffix;
  RawResponse refused = send("POST", "/api/agent/command", over);
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(refused.body, too_long);
  // Far larger than the limit: refused from its declared length, and the
  // client still reads the answer although it was still sending.
  RawResponse huge = send("POST", "/api/text", std::string(12u << 20, 'x'));
  EXPECT_EQ(huge.status, 413);
  EXPECT_EQ(huge.body, too_long);
  // The log was cleared after the accepted body, so an event here would come from one of the two
  // refused ones.
  EXPECT_TRUE(log->events().empty());
}

// A chunked request declares no total length, so the limit has to be applied to what is actually
// read and not to a header.
TEST_F(ServerFixture, ChunkedBodiesAreReadAndLimitedToo) {
  auto chunked = [&](const std::string& body) {
    std::string req = head("POST", "/api/cli", "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
    // Splits the body into chunks of at most 100000 bytes, each led by its size in hexadecimal.
    // The small body below has 250033 bytes and goes out as 186a0, 186a0 and c371, so it must be
    // joined from three pieces before parsing.
    for (std::size_t at = 0; at < body.size(); at += 100000) {
      std::string piece = body.substr(at, 100000);
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      req += size + piece + "\r\n";
    }
    // The chunk of size zero marks the end of the body; without it the server would go on waiting
    // for more.
    req += "0\r\n\r\n";
    auto r = parse_responses(raw_exchange(server->port(), req));
    return r.empty() ? RawResponse{} : r.front();
  };
  std::string small = R"({"action":"set_title","title":")" + std::string(250000, 'T') + R"("})";
  EXPECT_EQ(chunked(small).body, R"({"accepted":true,"count":1,"ok":true})");
  // Six mebibytes of filler in otherwise valid JSON, so the refusal comes from the size.
  RawResponse big = chunked(R"({"action":"x","p":")" + std::string(6u << 20, 'p') + R"("})");
  EXPECT_EQ(big.status, 413);
  // The one event belongs to the small body; the large one left none.
  EXPECT_EQ(log->events().size(), 1u);
}

// Nesting is limited separately from size, since a short text can nest very deeply. The three
// bodies are one of accepted depth, one just over the limit and one that is only opening brackets.
TEST_F(ServerFixture, DeepNestingIsRefusedNotFatal) {
  const std::size_t ok_depth = 200;
  std::string nested = std::string(ok_depth, '[') + std::string(ok_depth, ']');
  EXPECT_EQ(send("POST", "/api/text", nested).status, 200);
  // Exactly one level too deep, and balanced, so nothing but the depth is wrong with it.
  std::string deep = std::string(companion::kMaxJsonDepth + 1, '[') + std::string(companion::kMaxJsonDepth + 1, ']');
  RawResponse r = send("POST", "/api/text", deep);
  EXPECT_EQ(r.status, 400);
  EXPECT_TRUE(r.body.starts_with(R"({"error":"Invalid JSON: nesting deeper than)")) << r.body;
  // Megabytes of brackets would overflow the stack of any recursive writer.
  EXPECT_EQ(send("POST", "/api/cli", std::string(4u << 20, '[')).status, 400);
  // A crash in one of the requests above would take the server down with it, so an ordinary
  // request must still work.
  EXPECT_EQ(send("GET", "/api/status").body, kStatus);
  EXPECT_EQ(log->events().size(), 1u);
}

// Goes through three states of the board file: absent, readable, and not valid UTF-8. The first
// and last give the empty board and not an error status.
TEST_F(ServerFixture, BoardIsServedAsStored) {
  const auto board = dir.path / "data" / "nuvra_board_v1.json";
  EXPECT_EQ(send("GET", "/api/board").body, kEmptyBoard);

  // Chosen so that parsing and rewriting would show: the spacing would be lost, and 1e400 is
  // beyond the range of a double. Only passing the stored bytes through gives the same text.
  const std::string text = "{\n  \"title\": \"Ünïcode ✓\",\n  \"items\": [ ],\n  \"extra\": 1e400\n}\n";
  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before the request is sent.
  std::ofstream(board, std::ios::binary) << text;
  RawResponse r = send("GET", "/api/board?fresh=1");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, text);
  // The type must not be added a second time next to the one from the common headers.
  EXPECT_EQ(r.count("Content-Type"), 1u);
  EXPECT_EQ(r.header("Content-Type"), "application/json");

  std::ofstream(board, std::ios::binary | std::ios::trunc) << "{\"title\":\"\xff\"}";
  EXPECT_EQ(send("GET", "/api/board").body, kEmptyBoard);
}

// Runs without the fixture, because start() sets and creates a data folder for each server it
// makes.
TEST(CompanionBoard, NoDataFolderGivesTheEmptyBoard) {
  auto log = std::make_shared<EventLog>();
  RunningServer server(AppPaths{}, log);
  auto r = parse_responses(raw_exchange(
      server.port(), "GET /api/board HTTP/1.1\r\nHost: " + server.host() + "\r\nConnection: close\r\n\r\n"));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].status, 200);
  EXPECT_EQ(r[0].body, kEmptyBoard);
}

TEST(CompanionEvents, EventIsHandedOverBeforeTheReply) {
  // The page is slow to take events; a reply sent first would arrive before the record.
  auto log = std::make_shared<EventLog>(100ms);
  TempDir dir;
  RunningServer server(AppPaths{.data_dir = dir.path}, log);
  // One target from each kind of POST: an agent command and a clip.
  for (const char* target : {"/api/agent/command", "/api/image"}) {
    log->clear();
    // Has an "action", so the agent route accepts it; the clip route takes any JSON. The same body
    // can thus serve both targets.
    std::string body = R"({"action":"reset_view","src":"https://example.com/a.png"})";
    auto r = parse_responses(raw_exchange(server.port(), std::string("POST ") + target + " HTTP/1.1\r\nHost: " +
                                                             server.host() + "\r\nConnection: close\r\nContent-Length: " +
                                                             std::to_string(body.size()) + "\r\n\r\n" + body));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].status, 200);
    // Read at once after the reply, with no waiting. If the reply went out first, the log would
    // still be empty during its 100 ms delay.
    EXPECT_EQ(log->events().size(), 1u) << target;
  }
}

// Covers two separate checks, one on the Origin header and one on the Host header. The other tests
// send no Origin at all and are served, so it is the presence of a web origin that causes the
// refusal.
TEST_F(ServerFixture, WebPagesAndForeignHostsAreRefused) {
  struct Case {
    const char* method;
    const char* target;
    std::string headers;
    int status;
  };
  const std::string port = std::to_string(server->port());
  const std::string agent = R"({"action":"clear_board"})";
  // Only the browser extension schemes with something after "://" pass. The server's own address
  // as an origin is refused like any other page, and one accepted origin does not make up for a
  // second, foreign one. The check applies to GET and OPTIONS as well as POST.
  const Case cases[] = {
      {"POST", "/api/agent/command", "Origin: https://evil.example\r\n", 403},
      {"POST", "/api/image", "Origin: null\r\n", 403},
      {"POST", "/api/cli", "Origin: http://127.0.0.1:" + port + "\r\n", 403},
      {"POST", "/api/cli", "Origin: chrome-extension://abcdef\r\nOrigin: https://evil.example\r\n", 403},
      {"OPTIONS", "/api/agent/command", "Origin: https://evil.example\r\n", 403},
      {"GET", "/api/board", "Origin: https://evil.example\r\n", 403},
      {"POST", "/api/cli", "Origin: chrome-extension://\r\n", 403},
      {"POST", "/api/cli", "Origin: chrome-extension://abcdefghijklmnop\r\n", 200},
      {"POST", "/api/cli", "Origin: moz-extension://0b1f4d2c-1111-2222-3333-444455556666\r\n", 200},
      {"POST", "/api/cli", "Origin: safari-web-extension://ABCDEF\r\n", 200},
      {"OPTIONS", "/api/cli", "Origin: chrome-extension://abcdefghijklmnop\r\n", 204},
  };
  for (const auto& c : cases) {
    log->clear();
    SCOPED_TRACE(c.headers);
    // The method is compared as a std::string so that characters are compared and not pointers.
    // Only POST rows carry the command as a body.
    RawResponse r = send(c.method, c.target, c.method == std::string("POST") ? std::optional<std::string_view>(agent)
                                                                              : std::nullopt,
                         c.headers);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 403) {
      EXPECT_EQ(r.body, R"({"error":"Requests from web pages are not accepted","ok":false})");
      EXPECT_EQ(r.count("Access-Control-Allow-Origin"), 0u) << "a refused page may not read the refusal";
      EXPECT_TRUE(log->events().empty());
    } else {
      EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
    }
  }

  // The Host header must name this server: a rebound host name is refused.
  const std::string hosts[][2] = {
      {"evil.example:" + port, "403"}, {"127.0.0.1:1", "403"},      {"localhost:" + port, "200"},
      {"LOCALHOST:" + port, "200"},    {"127.0.0.1:" + port, "200"}, {"127.0.0.1", "403"},
  };
  for (const auto& [host, status] : hosts) {
    // Written out by hand, since head() puts the server's real Host into each request.
    std::string req = "POST /api/cli HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\nContent-Length: " +
                      std::to_string(agent.size()) + "\r\n\r\n" + agent;
    auto r = parse_responses(raw_exchange(server->port(), req));
    ASSERT_EQ(r.size(), 1u) << host;
    EXPECT_EQ(std::to_string(r[0].status), status) << host;
    if (status == "403") {
      EXPECT_EQ(r[0].body, R"({"error":"Host not allowed","ok":false})");
    }
  }
  // Without any Host header (HTTP/1.0 style) nothing is served either.
  auto r = parse_responses(raw_exchange(server->port(), "GET /api/board HTTP/1.0\r\n\r\n"));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].status, 403);
}

// After a request line it cannot accept, the server answers once and closes, and does not try to
// find where the next request starts.
TEST_F(ServerFixture, MalformedRequestLinesAreAnsweredAndTheConnectionEnds) {
  struct Case {
    std::string request;
    int status;
    std::string body;
  };
  // The extra blank line makes this a complete request. Were it read from the same connection, a
  // second response would appear and the count below would be 2.
  const std::string valid_after = head("GET", "/api/status", "\r\n");
  // Several rows have no Host header and still get 405, 400 or 414 and not the 403 for a wrong
  // host. Method, syntax and target length are therefore judged before the host.
  const Case cases[] = {
      // Method names are matched exactly, in capitals.
      {"get /api/status HTTP/1.1\r\nHost: " + server->host() + "\r\n\r\n", 405, std::string(kNotAllowed)},
      {"FETCH / HTTP/1.1\r\n\r\n", 405, std::string(kNotAllowed)},
      {"GARBAGE\r\n\r\n", 400, R"({"error":"Bad request","ok":false})"},
      {"GET / HTTP/2.0\r\n\r\n", 400, R"({"error":"Bad request","ok":false})"},
      {"GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n", 414, R"({"error":"Request target too long","ok":false})"},
  };
  for (const auto& c : cases) {
    // A valid request right behind the bad one is not taken from the same connection.
    auto r = parse_responses(raw_exchange(server->port(), c.request + valid_after));
    // Cut to 40 characters so that the row with a 9000-character target does not flood the failure
    // message.
    ASSERT_EQ(r.size(), 1u) << c.request.substr(0, 40);
    EXPECT_EQ(r[0].status, c.status);
    EXPECT_EQ(r[0].body, c.body);
    EXPECT_EQ(r[0].header("Connection"), "close");
    EXPECT_EQ(r[0].header("Content-Type"), "application/json");
  }
  // Only the bad connections end; a new one is served as usual.
  EXPECT_EQ(send("GET", "/").body, kStatus);
}

// Four requests go out in one piece on one connection, and only the last asks to close it.
TEST_F(ServerFixture, PipelinedRequestsAreAnsweredInOrder) {
  const std::string body = R"({"action":"auto_layout"})";
  // The 24-byte body is followed directly by the next request line. If the server read one byte
  // too many or too few, the third request would be garbled. That third one also shows that a 404
  // leaves the connection open.
  std::string req = head("GET", "/api/status", "\r\n") +
                    head("POST", "/api/cli", "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n") + body +
                    head("GET", "/nope", "\r\n") + head("OPTIONS", "/", "Connection: close\r\n\r\n");
  auto r = parse_responses(raw_exchange(server->port(), req));
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].body, kStatus);
  EXPECT_EQ(r[1].body, R"({"accepted":true,"count":1,"ok":true})");
  EXPECT_EQ(r[2].status, 404);
  EXPECT_EQ(r[3].status, 204);
}

// Handles the socket itself, because the body may be sent only after the interim reply has
// arrived.
TEST_F(ServerFixture, ExpectContinueGetsTheInterimReplyFirst) {
  const std::string body = R"({"action":"reset_view"})";
  int fd = connect_loopback(server->port());
  ASSERT_GE(fd, 0);
  std::string h = head("POST", "/api/agent/command",
                       "Expect: 100-continue\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\n\r\n");
  // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
  // would end the whole test program.
  ASSERT_EQ(::send(fd, h.data(), h.size(), MSG_NOSIGNAL), static_cast<ssize_t>(h.size()));
  std::string got;
  char buf[4096];
  // Reads up to the blank line that ends the interim reply, since one recv may return only part of
  // it. Each wait is limited to ten seconds, so a server that waits for the body first fails the
  // test and does not hang it.
  while (got.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 10000), 0) << "no interim reply";
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_TRUE(got.starts_with("HTTP/1.1 100 Continue\r\n")) << got;
  ASSERT_EQ(::send(fd, body.data(), body.size(), MSG_NOSIGNAL), static_cast<ssize_t>(body.size()));
  // Runs until the server closes the connection, which the request asked for, or until ten seconds
  // pass with no data.
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  auto r = parse_responses(got);
  // The collected text still begins with the interim reply. One response is expected, so the 100
  // is not counted as an answer.
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].body, R"({"accepted":true,"count":1,"ok":true})");
}

// Starts the server with a short read timeout and a very long keep-alive time, so a test can tell
// which of the two ended a wait. SetUp replaces the base version, so just one server is started.
struct SlowClientFixture : ServerFixture {
  void SetUp() override {
    auto o = RunningServer::test_options();
    o.read_timeout = 300ms;
    o.keep_alive_timeout = 60s;  // far beyond the client's patience below
    start(o);
  }
};

// The first client connects and sends nothing. The second waits up to 10 s, far longer than the
// 300 ms read timeout, so it fails only if the silent connection is held beyond that timeout.
TEST_F(SlowClientFixture, SilentClientHoldsOthersOnlyUntilTheReadTimeout) {
  int silent = connect_loopback(server->port());
  ASSERT_GE(silent, 0);
  auto r = parse_responses(raw_exchange(server->port(), head("GET", "/api/status", "Connection: close\r\n\r\n"), 10s));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].body, kStatus);
  ::close(silent);
}

TEST_F(SlowClientFixture, IdleKeptAliveConnectionMakesWay) {
  // One client keeps its connection open after a reply.
  int kept = connect_loopback(server->port());
  ASSERT_GE(kept, 0);
  std::string first = head("GET", "/api/status", "\r\n");
  ASSERT_GT(::send(kept, first.data(), first.size(), MSG_NOSIGNAL), 0);
  char buf[4096];
  pollfd p{kept, POLLIN, 0};
  ASSERT_GT(::poll(&p, 1, 10000), 0);
  // The reply has to be there before the second client connects. Only then is the first connection
  // idle after a request and not still in the middle of one.
  ASSERT_GT(::recv(kept, buf, sizeof buf, 0), 0);
  // Another client is still served long before the kept connection's idle time ends.
  auto r = parse_responses(raw_exchange(server->port(), head("GET", "/", "Connection: close\r\n\r\n"), 10s));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].body, kStatus);
  ::close(kept);
}

// Announces 100 bytes but sends 10, so the server waits for the other 90 until its 300 ms read
// timeout. The client keeps waiting for up to 10 s and can therefore read the error reply.
TEST_F(SlowClientFixture, BodyThatStopsShortIsAReadError) {
  auto r = parse_responses(raw_exchange(
      server->port(), head("POST", "/api/cli", "Content-Length: 100\r\n\r\n") + R"({"action":)", 10s));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].status, 400);
  EXPECT_EQ(r[0].body, R"({"error":"Failed to read body: timed out waiting for the client","ok":false})");
  EXPECT_TRUE(log->events().empty());
}

// The fixture's server holds the port throughout. Only bind() is called on the second one, so it
// does not need to be stopped.
TEST_F(ServerFixture, SecondServerCannotTakeTheSamePort) {
  companion::ServerOptions o;
  o.port = server->port();
  companion::CompanionServer second(AppHandle(AppPaths{}, nullptr), o);
  auto bound = second.bind();
  // Fatal, because the error text may be read only when binding failed.
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error(), "Address already in use");
}

TEST_F(ServerFixture, BindFailureIsReportedOnStandardError) {
  // Points the variable at the running server's own address, so the second server meets a port in
  // use. The variable is removed again afterwards because it belongs to the process and would
  // reach later tests.
  const std::string addr = server->host();
  ::setenv(companion::kAddressVariable, addr.c_str(), 1);
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  run_companion_server(AppHandle(AppPaths{}, nullptr));  // returns: the port is taken
  std::string err = ::testing::internal::GetCapturedStderr();
  std::string out = ::testing::internal::GetCapturedStdout();
  ::unsetenv(companion::kAddressVariable);
  EXPECT_EQ(err, "[Nuvra Companion] Failed to bind to port " + std::to_string(server->port()) +
                     ": Address already in use\n");
  EXPECT_EQ(out, "");
}

TEST(CompanionOptions, AddressVariableMovesOnlyTheLoopbackPort) {
  const std::pair<const char*, int> cases[] = {
      {nullptr, 48123},         {"127.0.0.1:0", 0},         {"127.0.0.1:50001", 50001},
      {"0.0.0.0:50001", 48123}, {"127.0.0.1:99999", 48123}, {"127.0.0.1:", 48123},
      {"127.0.0.1:5x", 48123},  {"localhost:5000", 48123},
  };
  for (const auto& [value, port] : cases) {
    if (value)
      ::setenv(companion::kAddressVariable, value, 1);
    else
      ::unsetenv(companion::kAddressVariable);
    ::testing::internal::CaptureStderr();
    // Standard error is captured around this call and dropped, so messages about refused values do
    // not clutter the test output.
    auto o = companion::options_from_environment();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(o.port, port) << (value ? value : "(unset)");
    EXPECT_EQ(o.host, "127.0.0.1");
  }
  ::unsetenv(companion::kAddressVariable);
}

}  // namespace
