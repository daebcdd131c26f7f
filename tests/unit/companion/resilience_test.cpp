// The companion server against clients that misbehave on purpose: trickling
// bytes, oversized request heads and floods of idle connections. Whatever they
// do, a well-behaved client is still answered at once and the server holds a
// bounded number of file descriptors.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <optional>

#include "companion/payload.hpp"
#include "companion/server.hpp"
#include "companion_support.hpp"

using namespace nuvra;
using namespace nuvra::testing;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kHeadTooLarge = R"({"error":"Request header fields too large","ok":false})";

std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// True when the server has ended this connection (without waiting).
bool ended_by_server(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  char c;
  return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

// A status request on a fresh connection, with a client that gives up after LIMIT.
std::optional<RawResponse> status_within(int port, const std::string& host, std::chrono::milliseconds limit) {
  auto r = parse_responses(
      raw_exchange(port, "GET /api/status HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n", limit));
  if (r.empty()) return std::nullopt;
  return r.front();
}

struct ResilienceFixture : ::testing::Test {
  TempDir dir;
  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
  std::unique_ptr<RunningServer> server;

  void start(companion::ServerOptions o) {
    AppPaths paths;
    paths.data_dir = dir.path;
    server = std::make_unique<RunningServer>(paths, log, o);
  }
};

TEST_F(ResilienceFixture, TricklingClientHoldsNobodyAndMeetsTheRequestDeadline) {
  auto o = RunningServer::test_options();
  o.read_timeout = 2s;         // the trickle below never stays silent this long
  o.request_timeout = 1500ms;  // but no request may take longer than this
  start(o);
  struct Case {
    const char* name;
    std::string start;                // sent at once
    std::optional<std::string> reply; // what the trickler finally reads; nullopt: the connection just ends
  };
  const Case cases[] = {
      {"head", "GET /api/status HTTP/1.1\r\nHost: " + server->host() + "\r\nX-Slow: ", std::nullopt},
      {"body", "POST /api/cli HTTP/1.1\r\nHost: " + server->host() + "\r\nContent-Length: 100000\r\n\r\n{\"action\":\"",
       R"({"error":"Failed to read body: timed out waiting for the client","ok":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int slow = connect_loopback(server->port());
    ASSERT_GE(slow, 0);
    ASSERT_GT(::send(slow, c.start.data(), c.start.size(), MSG_NOSIGNAL), 0);
    // One byte every 200 ms for up to 8 s, until the server ends the request.
    std::atomic<bool> stop{false};
    std::string got;
    std::optional<Clock::duration> ended_after;
    const auto began = Clock::now();
    std::thread trickler([&] {
      while (!stop && Clock::now() - began < 8s) {
        if (::send(slow, "a", 1, MSG_NOSIGNAL) != 1) break;
        pollfd p{slow, POLLIN, 0};
        if (::poll(&p, 1, 200) > 0) {
          char buf[4096];
          ssize_t n;
          while ((n = ::recv(slow, buf, sizeof buf, MSG_DONTWAIT)) > 0) got.append(buf, static_cast<std::size_t>(n));
          if (n == 0 || (n < 0 && errno != EAGAIN)) break;
        }
      }
      ended_after = Clock::now() - began;
    });
    std::this_thread::sleep_for(300ms);
    // Meanwhile another client is answered at once.
    auto r = status_within(server->port(), server->host(), 1s);
    trickler.join();
    ::close(slow);
    EXPECT_TRUE(r.has_value()) << "a status request waited behind a trickling client";
    if (r) {
      EXPECT_EQ(r->status, 200);
    }
    ASSERT_TRUE(ended_after.has_value());
    EXPECT_LT(*ended_after, 5s) << "the trickling request was allowed to go on";
    auto replies = parse_responses(got);
    if (c.reply) {
      ASSERT_EQ(replies.size(), 1u) << got;
      EXPECT_EQ(replies[0].status, 400);
      EXPECT_EQ(replies[0].body, *c.reply);
    } else {
      EXPECT_TRUE(replies.empty()) << got;
    }
  }
  EXPECT_TRUE(log->events().empty());
}

TEST_F(ResilienceFixture, OversizedRequestHeadsAreRefusedWith431) {
  start(RunningServer::test_options());
  auto headers = [](std::size_t count, std::size_t value_size) {
    std::string h;
    for (std::size_t i = 0; i < count; ++i) h += "X-H" + std::to_string(i) + ": " + std::string(value_size, 'v') + "\r\n";
    return h;
  };
  struct Case {
    const char* name;
    std::string extra;
    int status;
  };
  // 100 headers in all (Host and Connection included) are still served.
  const Case cases[] = {
      {"100 headers", headers(98, 8), 200},
      {"101 headers", headers(99, 8), 431},
      {"thousands of headers", headers(20000, 1), 431},
      {"one header of 40 KiB", headers(1, 40 << 10), 431},
      {"64 KiB of head, no end", headers(1, 64 << 10).substr(0, 64 << 10), 431},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool ended = c.extra.ends_with("\r\n");
    std::string req = "GET /api/status HTTP/1.1\r\nHost: " + server->host() + "\r\nConnection: close\r\n" + c.extra +
                      (ended ? "\r\n" : "");
    auto r = parse_responses(raw_exchange(server->port(), req, 10s));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].status, c.status);
    if (c.status == 431) {
      EXPECT_EQ(r[0].body, kHeadTooLarge);
      EXPECT_EQ(r[0].header("Connection"), "close");
      for (const auto& [name, value] : companion::companion_response_headers()) EXPECT_EQ(r[0].header(name), value);
    }
  }
  auto r = status_within(server->port(), server->host(), 1s);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 200);
}

TEST_F(ResilienceFixture, IdleConnectionFloodIsCappedAndOthersAreServed) {
  auto o = RunningServer::test_options();
  o.max_connections = 16;
  start(o);
  const std::size_t before = open_descriptors();

  // A client in the middle of its request when the flood begins.
  int early = connect_loopback(server->port());
  ASSERT_GE(early, 0);
  const std::string first_half = "GET /api/status HTTP/1.1\r\nHost: " + server->host() + "\r\n";
  ASSERT_GT(::send(early, first_half.data(), first_half.size(), MSG_NOSIGNAL), 0);
  std::this_thread::sleep_for(100ms);

  std::vector<int> flood;
  for (int i = 0; i < 200; ++i) {
    int fd = connect_loopback(server->port());
    if (fd >= 0) flood.push_back(fd);
  }
  ASSERT_EQ(flood.size(), 200u);
  std::this_thread::sleep_for(300ms);

  // The server holds no more connections than its cap (our own sockets aside).
  const std::size_t held_by_server = open_descriptors() - before - flood.size() - 1;
  EXPECT_LE(held_by_server, o.max_connections);
  std::size_t ended = 0;
  for (int fd : flood) ended += ended_by_server(fd) ? 1 : 0;
  EXPECT_GE(ended, flood.size() + 1 - o.max_connections);

  // A new client is served at once, and so is the one that was half-way through.
  auto r = status_within(server->port(), server->host(), 1s);
  ASSERT_TRUE(r.has_value()) << "a status request was not answered during the flood";
  EXPECT_EQ(r->status, 200);
  const std::string rest = "Connection: close\r\n\r\n";
  ASSERT_GT(::send(early, rest.data(), rest.size(), MSG_NOSIGNAL), 0);
  std::string got;
  char buf[4096];
  for (;;) {
    pollfd p{early, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) break;
    ssize_t n = ::recv(early, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  auto early_reply = parse_responses(got);
  ASSERT_EQ(early_reply.size(), 1u) << "the client that was already there lost its connection";
  EXPECT_EQ(early_reply[0].status, 200);
  ::close(early);
  for (int fd : flood) ::close(fd);
}

TEST_F(ResilienceFixture, RepliesNobodyReadsCannotPileUpInMemory) {
  auto o = RunningServer::test_options();
  o.write_timeout = 60s;  // only the memory bound may end these connections
  start(o);
  // A board of 16 MiB, asked for by clients that never read their replies.
  const std::string board = "{\"title\":\"" + std::string(16u << 20, 'b') + "\"}";
  std::ofstream(dir.path / "nuvra_board_v1.json", std::ios::binary) << board;
  const std::string ask = "GET /api/board HTTP/1.1\r\nHost: " + server->host() + "\r\nConnection: close\r\n\r\n";
  std::vector<int> idle;
  for (int i = 0; i < 12; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(server->port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_GT(::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL), 0);
    idle.push_back(fd);
  }
  std::this_thread::sleep_for(1500ms);
  // A client that reads gets the whole board meanwhile.
  auto r = parse_responses(raw_exchange(server->port(), ask, 10s));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].body.size(), board.size());
  // The others now read: a connection that was ended got less than its reply.
  std::size_t cut_short = 0;
  for (int fd : idle) {
    std::size_t got = 0;
    char buf[65536];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 3000) <= 0) break;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got < board.size()) ++cut_short;
    ::close(fd);
  }
  EXPECT_GE(cut_short, 6u) << "every unread reply was kept in full";
}

}  // namespace
