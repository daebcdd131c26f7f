/*
 * Lets a test talk to a live server over TCP and compare what came back on the socket with what
 * reached the page. A test creates an EventLog, passes it to RunningServer, sends bytes to its
 * port with raw_exchange, and reads the replies through parse_responses. The log is used from the
 * test's thread and from the server's side, so a mutex guards its list. RunningServer, TempDir and
 * FakeOpener undo their effects in their destructors, so the order of declaration in a test sets
 * the order of teardown.
 */
#pragma once
// The real companion server on a free loopback port, a page that records the
// events it receives, and a raw HTTP exchange for input that a well-behaved
// client would never send.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "companion/server.hpp"

namespace nuvra::testing {

struct RecordedEvent {
  std::string name;
  nlohmann::json payload;
};

class EventLog {
 public:
  // DELAY widens the moment between an event and the reply that follows it,
  // so that a reply sent before its event would be seen first.
  explicit EventLog(std::chrono::milliseconds delay = {}) : delay_(delay) {}
  void record(const std::string& name, const nlohmann::json& payload) {
    // Sleeps before taking the lock, so a delayed event does not block events() or clear()
    // meanwhile.
    if (delay_.count()) std::this_thread::sleep_for(delay_);
    std::lock_guard lock(mu_);
    events_.push_back({name, payload});
  }
  // Returns a copy made under the lock, so the caller can walk it while the server goes on
  // recording.
  std::vector<RecordedEvent> events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  void clear() {
    std::lock_guard lock(mu_);
    events_.clear();
  }

 private:
  std::chrono::milliseconds delay_;
  std::mutex mu_;
  std::vector<RecordedEvent> events_;
};

// The serving thread captures this, so the object must stay where it was built.
class RunningServer {
 public:
  RunningServer(AppPaths paths, std::shared_ptr<EventLog> log, companion::ServerOptions options = test_options())
      : log_(std::move(log)),
        server_(AppHandle(std::move(paths),
                          [l = log_](const std::string& e, const nlohmann::json& p) { l->record(e, p); }),
                options) {
    // Binding happens before the thread starts: the port is known when the constructor returns,
    // and a failure throws while there is no thread to join.
    auto bound = server_.bind();
    if (!bound) throw std::runtime_error("bind: " + bound.error());
    port_ = *bound;
    thread_ = std::thread([this] { server_.serve(); });
  }
  ~RunningServer() {
    // stop() has to come first, since join() waits for serve() to return.
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  static companion::ServerOptions test_options() {
    companion::ServerOptions o;
    // Port 0 lets the system choose a free port, so parallel test runs do not collide; bind()
    // reports the choice.
    o.port = 0;
    return o;
  }

 private:
  // Declared before server_, whose initializer copies this pointer into the event callback.
  std::shared_ptr<EventLog> log_;
  companion::CompanionServer server_;
  int port_ = 0;
  std::thread thread_;
};

// Returns a connected socket that the caller must close, or -1 with the socket already closed.
inline int connect_loopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends BYTES and reads until the server ends the connection (or LIMIT passes).
inline std::string raw_exchange(int port, std::string_view bytes,
                                std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  int fd = connect_loopback(port);
  if (fd < 0) return {};
  std::size_t sent = 0;
  // send() may take part of the bytes, so the loop resumes at sent. An error ends the sending but
  // not the exchange: a server that refuses early may have its reply waiting. MSG_NOSIGNAL keeps a
  // closed connection from killing the test with SIGPIPE.
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string out;
  // One deadline covers the whole reply, so a slow trickle of bytes does not extend it.
  auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    // The elapsed limit is caught before poll(), for which a negative timeout means waiting
    // without end.
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

struct RawResponse {
  int status = 0;
  // A list, not a map, so that a header sent twice stays visible to count().
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::size_t count(std::string_view name) const {
    std::size_t n = 0;
    for (const auto& [k, v] : headers)
      if (strcasecmp(k.c_str(), std::string(name).c_str()) == 0) ++n;
    return n;
  }
  // Gives the first match, or an empty text when there is none; count() tells an absent header
  // from an empty one.
  std::string header(std::string_view name) const {
    for (const auto& [k, v] : headers)
      if (strcasecmp(k.c_str(), std::string(name).c_str()) == 0) return v;
    return {};
  }
};

// Splits a stream of responses (each with a Content-Length) in order.
inline std::vector<RawResponse> parse_responses(std::string_view stream) {
  std::vector<RawResponse> out;
  while (!stream.empty()) {
    auto head_end = stream.find("\r\n\r\n");
    // An incomplete head ends the parse; the responses before it are kept.
    if (head_end == std::string_view::npos) break;
    std::string_view head = stream.substr(0, head_end);
    stream.remove_prefix(head_end + 4);
    RawResponse r;
    auto line_end = head.find("\r\n");
    std::string_view status_line = head.substr(0, line_end);
    // In "HTTP/1.1 200 OK" the code starts after nine characters, so substr(9, 3) is "200".
    r.status = std::atoi(std::string(status_line.substr(9, 3)).c_str());
    head.remove_prefix(line_end == std::string_view::npos ? head.size() : line_end + 2);
    while (!head.empty()) {
      auto e = head.find("\r\n");
      std::string_view line = head.substr(0, e);
      auto colon = line.find(':');
      // Skips the colon and the single space after it.
      r.headers.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 2)));
      head.remove_prefix(e == std::string_view::npos ? head.size() : e + 2);
    }
    if (r.status == 100) continue;  // interim reply, no body
    // Without a Content-Length this is 0: the body stays empty and what follows is read as the
    // next head.
    std::size_t length = static_cast<std::size_t>(std::atoll(r.header("Content-Length").c_str()));
    r.body = std::string(stream.substr(0, length));
    // The body may have been cut short; substr clamps the length itself, but remove_prefix does
    // not.
    stream.remove_prefix(std::min(length, stream.size()));
    out.push_back(std::move(r));
  }
  return out;
}

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "nuvra-companion-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// A program named xdg-open, first on PATH, that writes its arguments to a file.
struct FakeOpener {
  // Must stay the first member, because record is initialized from its path.
  TempDir dir;
  std::filesystem::path record = dir.path / "opened.txt";
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";

  FakeOpener() {
    std::filesystem::create_directories(dir.path / "bin");
    // The script writes a temporary file and renames it within the folder, so a reader that finds
    // opened.txt finds it complete.
    std::ofstream(dir.path / "bin" / "xdg-open")
        << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (dir.path / "opened.tmp").string() << "'\nmv '"
        << (dir.path / "opened.tmp").string() << "' '" << record.string() << "'\n";
    std::filesystem::permissions(dir.path / "bin" / "xdg-open", std::filesystem::perms::owner_all);
    ::setenv("PATH", ((dir.path / "bin").string() + ":" + old_path).c_str(), 1);
  }
  ~FakeOpener() { ::setenv("PATH", old_path.c_str(), 1); }

  // The program runs detached; wait (bounded) for its record.
  std::string opened(std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // If the limit passed without a record, the stream does not open and the result is empty.
    std::ifstream in(record);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

}  // namespace nuvra::testing
