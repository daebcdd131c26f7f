#include "companion/server.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "commands/board_storage.hpp"
#include "companion/payload.hpp"
#include "core/fs_util.hpp"

namespace nuvra {
namespace companion {

using json = nlohmann::json;
using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;

namespace {

constexpr std::string_view kAllowOrigin = "Access-Control-Allow-Origin";
constexpr std::size_t kKeepAliveMaxRequests = 1000;
// A connection we end while its client may still be sending (an oversize or
// refused body) is drained for a moment first, so that the client reads our
// answer instead of a reset.
constexpr auto kDrainTime = std::chrono::milliseconds(1000);
constexpr std::size_t kDrainBytes = 16u << 20;
constexpr auto kSpinBeforeSleep = std::chrono::microseconds(50);
constexpr std::size_t kLargePayload = 1u << 20;

int to_ms(std::chrono::milliseconds d) { return static_cast<int>(std::max<int64_t>(0, d.count())); }

// The state of the connection being served. Only the single worker thread
// serves connections, and the routing callbacks run inside that service.
class ConnectionStream;
struct Connection {
  ConnectionStream* stream = nullptr;
  bool close_after = false;   // answer with "Connection: close", then end the connection
  bool drain = false;         // request bytes may still be unread
  bool body_consumed = false; // the request's body has been read to its end
  // A large parsed payload takes longer to free than to parse; it is freed
  // after its reply has gone out.
  json free_after_reply;
  bool large_payload = false;
};
thread_local Connection* t_connection = nullptr;

// A large payload, once freed, leaves tens of megabytes in the allocator's
// free lists. They are handed back to the system after the server has been
// idle for a moment, so that a burst of large batches is not slowed down.
constexpr auto kTrimWhenIdleFor = std::chrono::milliseconds(1000);
thread_local bool t_trim_pending = false;
void trim_if_pending() {
  if (t_trim_pending) {
    t_trim_pending = false;
    ::malloc_trim(0);
  }
}

// A socket stream that keeps its read buffer for the whole connection (so a
// pipelined request is never lost between two requests) and sends each reply
// with one write.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int sock, std::chrono::milliseconds read_timeout) : sock_(sock), read_timeout_(read_timeout) {
    in_.resize(kInputBuffer);
  }

  bool is_readable() const override {
    if (in_off_ < in_len_) return true;
    pollfd p{sock_, POLLIN, 0};
    return ::poll(&p, 1, to_ms(read_timeout_)) > 0;
  }
  bool is_writable() const override { return !broken_; }

  ssize_t read(char* ptr, size_t size) override {
    if (in_off_ < in_len_) return take(ptr, size);
    // Whatever we owe the client (a "100 Continue") goes out before we wait for it.
    if (!flush()) return -1;
    if (size >= kInputBuffer) return receive(ptr, size);
    ssize_t n = receive(in_.data(), in_.size());
    if (n <= 0) return n;
    in_off_ = 0;
    in_len_ = static_cast<size_t>(n);
    return take(ptr, size);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (broken_) return -1;
    if (out_.size() + size > kOutputBuffer) {
      if (!flush()) return -1;
      if (size > kOutputBuffer) return send_all(ptr, size) ? static_cast<ssize_t>(size) : -1;
    }
    out_.append(ptr, size);
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
  socket_t socket() const override { return sock_; }

  bool flush() {
    if (out_.empty()) return !broken_;
    bool ok = send_all(out_.data(), out_.size());
    out_.clear();
    return ok;
  }
  bool has_buffered_input() const { return in_off_ < in_len_; }
  const std::string& read_error() const { return read_error_; }

 private:
  static constexpr size_t kInputBuffer = 64 * 1024;
  static constexpr size_t kOutputBuffer = 64 * 1024;

  ssize_t take(char* ptr, size_t size) {
    size_t n = std::min(size, in_len_ - in_off_);
    std::memcpy(ptr, in_.data() + in_off_, n);
    in_off_ += n;
    return static_cast<ssize_t>(n);
  }

  // The socket carries the read timeout (SO_RCVTIMEO) set when it was accepted.
  ssize_t receive(char* ptr, size_t size) {
    for (;;) {
      ssize_t n = ::recv(sock_, ptr, size, 0);
      if (n > 0) return n;
      if (n == 0) {
        read_error_ = "connection closed before the request ended";
        return 0;
      }
      if (errno == EINTR) continue;
      read_error_ = (errno == EAGAIN || errno == EWOULDBLOCK) ? std::string("timed out waiting for the client")
                                                              : std::string(std::strerror(errno));
      return -1;
    }
  }

  bool send_all(const char* p, size_t left) {
    while (left > 0 && !broken_) {
      ssize_t n = ::send(sock_, p, left, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        broken_ = true;  // a failure to answer is dropped; the connection ends
        break;
      }
      p += n;
      left -= static_cast<size_t>(n);
    }
    return !broken_;
  }

  void address(bool local, std::string& ip, int& port) const {
    auto& cached = local ? local_ : remote_;
    if (!cached) cached = lookup_address(local);
    ip = cached->first;
    port = cached->second;
  }

  std::pair<std::string, int> lookup_address(bool local) const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    int rc = local ? ::getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len)
                   : ::getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &len);
    if (rc != 0 || addr.sin_family != AF_INET) return {std::string(), 0};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    return {std::string(text), ntohs(addr.sin_port)};
  }

  int sock_;
  std::chrono::milliseconds read_timeout_;
  std::vector<char> in_;
  size_t in_off_ = 0;
  size_t in_len_ = 0;
  std::string out_;
  bool broken_ = false;
  std::string read_error_;
  mutable std::optional<std::pair<std::string, int>> local_;
  mutable std::optional<std::pair<std::string, int>> remote_;
};

void wake(int fd) {
  uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
}
void clear_wake(int fd) {
  uint64_t value;
  [[maybe_unused]] auto n = ::read(fd, &value, sizeof value);
}

// The server's one worker: connections are served strictly one after another,
// in the order they were accepted. It tells the connection being served when
// another one is waiting, so that an idle kept-alive connection makes way.
class SerialQueue final : public httplib::TaskQueue {
 public:
  explicit SerialQueue(int wake_fd) : wake_fd_(wake_fd), worker_([this] { run(); }) {}
  ~SerialQueue() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(mu_);
      jobs_.push_back(std::move(fn));
      waiting_.fetch_add(1);
      // Signalled before the worker can take the job (and clear the signal).
      wake(wake_fd_);
    }
    cv_.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
  }

  std::size_t waiting() const { return waiting_.load(); }

 private:
  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mu_);
        auto ready = [&] { return stopping_ || !jobs_.empty(); };
        if (t_trim_pending && !cv_.wait_for(lock, kTrimWhenIdleFor, ready)) {
          lock.unlock();
          trim_if_pending();
          continue;
        }
        cv_.wait(lock, ready);
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
        waiting_.fetch_sub(1);
      }
      clear_wake(wake_fd_);
      job();
    }
  }

  int wake_fd_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::atomic<std::size_t> waiting_{0};
  bool stopping_ = false;
  std::thread worker_;  // last: it starts running at construction
};

bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

uint64_t content_length(const Request& req) {
  return std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10);
}

bool is_chunked(const Request& req) { return ascii_iequals(req.get_header_value("Transfer-Encoding"), "chunked"); }

bool declares_body(const Request& req) {
  return req.has_header("Transfer-Encoding") || (req.has_header("Content-Length") && content_length(req) > 0);
}

// Our replies: the status, the body and the four headers. A refused web page
// gets no "Access-Control-Allow-Origin", so it cannot read even the refusal.
void reply(Response& res, int status, std::string_view body, bool readable_by_any_origin = true) {
  res.status = status;
  for (const auto& [name, value] : companion_response_headers()) {
    if (!readable_by_any_origin && name == kAllowOrigin) continue;
    res.set_header(std::string(name), std::string(value));
  }
  res.body.assign(body);
}

void reply_error(Response& res, int status, std::string_view message) {
  reply(res, status, error_reply_body(message));
}

// Hands the checked request body to the page as it is: it is the payload's
// JSON text already. The page applies events later; a failure to hand one
// over changes nothing in the reply.
void emit_text_safely(const AppHandle& app, const char* event, std::string_view body) {
  try {
    app.emit_json_text(event, body);
  } catch (...) {
  }
}

void log_clip(const json& value) {
  std::string line = "[Nuvra Companion] Received clip payload: target=";
  auto it = value.is_object() ? value.find("target") : value.end();
  if (value.is_object() && it != value.end())
    line += it->dump(-1, ' ', false, json::error_handler_t::replace);
  else
    line += "(none)";
  line += '\n';
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

std::string board_text(const AppHandle& app) {
  const auto& dir = app.data_dir();
  if (dir.empty()) return std::string(kEmptyBoardBody);
  auto text = read_file(dir / kBoardFileName);
  if (!text || !is_valid_utf8(*text)) return std::string(kEmptyBoardBody);
  return std::move(*text);
}

struct BodyError {
  int status;
  std::string message;
};

std::string_view reason_for(int status) {
  switch (status) {
    case 400: return "Bad request";
    case 413: return "Request body exceeds 5 MB limit";
    case 414: return "Request target too long";
    case 415: return "Unsupported content encoding";
    case 416: return "Bad range";
    case 500: return "Internal error";
    default: return "Request refused";
  }
}

}  // namespace

const std::array<std::pair<std::string_view, std::string_view>, 4>& companion_response_headers() {
  static const std::array<std::pair<std::string_view, std::string_view>, 4> headers{{
      {kAllowOrigin, "*"},
      {"Access-Control-Allow-Methods", "GET, POST, OPTIONS"},
      {"Access-Control-Allow-Headers", "Content-Type, Authorization, *"},
      {"Content-Type", "application/json"},
  }};
  return headers;
}

bool is_extension_origin(std::string_view origin) {
  for (std::string_view scheme : {"chrome-extension://", "moz-extension://", "safari-web-extension://"}) {
    if (origin.size() > scheme.size() && ascii_iequals(origin.substr(0, scheme.size()), scheme)) return true;
  }
  return false;
}

ServerOptions options_from_environment() {
  ServerOptions options;
  const char* value = std::getenv(kAddressVariable);
  if (!value || !*value) return options;
  std::string_view text(value);
  constexpr std::string_view prefix = "127.0.0.1:";
  if (text.starts_with(prefix)) {
    std::string_view digits = text.substr(prefix.size());
    int port = 0;
    bool ok = !digits.empty() && digits.size() <= 5 &&
              std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (ok) port = std::atoi(std::string(digits).c_str());
    if (ok && port <= 65535) {
      options.port = port;
      return options;
    }
  }
  std::fprintf(stderr, "[Nuvra Companion] Ignoring %s=%s: only 127.0.0.1:PORT is accepted\n", kAddressVariable, value);
  return options;
}

class HttpServer;

struct CompanionServer::Impl {
  AppHandle app;
  ServerOptions options;
  int wake_fd = -1;
  int port = 0;
  std::string host_by_address;  // "127.0.0.1:PORT"
  std::string host_by_name;     // "localhost:PORT"
  std::atomic<SerialQueue*> queue{nullptr};
  std::unique_ptr<HttpServer> http;

  Impl(AppHandle a, ServerOptions o);
  ~Impl();

  bool others_waiting() const {
    auto* q = queue.load();
    return q && q->waiting() > 0;
  }

  std::optional<std::string> refusal(const Request& req) const;
  HandlerResponse route(const Request& req, Response& res);
  void handle_post(const Request& req, Response& res, const httplib::ContentReader& reader);
  std::expected<std::string, BodyError> companion_read_body(const Request& req, const httplib::ContentReader& reader,
                                                            Connection& c);
};

class HttpServer final : public httplib::Server {
 public:
  explicit HttpServer(CompanionServer::Impl& owner) : owner_(owner) {}
  bool stopping() const { return svr_sock_ == INVALID_SOCKET; }
  // Closes the listening socket whether or not listening has begun yet, so a
  // stop that comes first is not lost.
  void halt() {
    socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) {
      ::shutdown(sock, SHUT_RDWR);
      ::close(sock);
    }
  }

 private:
  bool process_and_close_socket(socket_t sock) override;
  bool wait_for_next_request(ConnectionStream& stream);
  CompanionServer::Impl& owner_;
};

bool HttpServer::wait_for_next_request(ConnectionStream& stream) {
  if (stream.has_buffered_input()) return true;
  if (owner_.others_waiting()) return false;
  // A client that keeps its connection usually sends the next request at once;
  // looking for it briefly before sleeping saves the wake-up of a sleeping
  // thread, which costs more than the whole answer (tens of microseconds).
  const auto spin_until = std::chrono::steady_clock::now() + kSpinBeforeSleep;
  do {
    pollfd fds[2] = {{stream.socket(), POLLIN, 0}, {owner_.wake_fd, POLLIN, 0}};
    if (::poll(fds, 2, 0) > 0) {
      if (fds[1].revents) return false;
      return (fds[0].revents & POLLIN) != 0;
    }
  } while (std::chrono::steady_clock::now() < spin_until);
  auto deadline = std::chrono::steady_clock::now() + owner_.options.keep_alive_timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fds[2] = {{stream.socket(), POLLIN, 0}, {owner_.wake_fd, POLLIN, 0}};
    const bool trim_first = t_trim_pending && left > kTrimWhenIdleFor;
    int r = ::poll(fds, 2, to_ms(trim_first ? kTrimWhenIdleFor : left));
    if (r < 0 && errno == EINTR) continue;
    if (r == 0 && trim_first) {
      trim_if_pending();
      continue;
    }
    if (r <= 0) return false;
    // Another connection is waiting, or the server stops: this idle one makes way.
    if (fds[1].revents) return false;
    return (fds[0].revents & POLLIN) != 0;
  }
}

bool HttpServer::process_and_close_socket(socket_t sock) {
  ConnectionStream stream(sock, owner_.options.read_timeout);
  Connection conn;
  conn.stream = &stream;
  t_connection = &conn;
  // Our routing goes by the raw request target; the library's own routing by
  // path, its byte ranges and its reading of form and multipart bodies are
  // switched off for every request.
  const std::function<void(Request&)> setup = [](Request& req) {
    req.path = "/";
    req.ranges.clear();
    req.headers.erase("Content-Type");
  };
  std::size_t served = 0;
  while (!stopping()) {
    // The first request of a connection is awaited by the read itself (read timeout).
    if (served > 0 && !wait_for_next_request(stream)) break;
    conn.close_after = false;
    conn.body_consumed = false;
    conn.large_payload = false;
    bool closed_by_client = false;
    bool ok = process_request(stream, served + 1 >= kKeepAliveMaxRequests, closed_by_client, setup);
    stream.flush();
    conn.free_after_reply = nullptr;
    if (conn.large_payload) t_trim_pending = true;
    ++served;
    if (!ok || closed_by_client || conn.close_after || served >= kKeepAliveMaxRequests) break;
  }
  stream.flush();
  t_connection = nullptr;
  if (conn.drain) {
    ::shutdown(sock, SHUT_WR);
    auto deadline = std::chrono::steady_clock::now() + kDrainTime;
    std::size_t drained = 0;
    char sink[16384];
    while (drained < kDrainBytes) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{sock, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, to_ms(left)) <= 0) break;
      ssize_t n = ::recv(sock, sink, sizeof sink, 0);
      if (n <= 0) break;
      drained += static_cast<std::size_t>(n);
    }
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return true;
}

CompanionServer::Impl::Impl(AppHandle a, ServerOptions o) : app(std::move(a)), options(std::move(o)) {
  wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  http = std::make_unique<HttpServer>(*this);
  auto& s = *http;

  s.new_task_queue = [this] {
    auto* q = new SerialQueue(wake_fd);
    queue.store(q);
    return q;
  };
  // Only SO_REUSEADDR: the library's default (SO_REUSEPORT) would let a second
  // instance bind the same port and take over part of the connections.
  s.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  s.set_tcp_nodelay(true);
  auto secs = [](std::chrono::milliseconds d) { return static_cast<time_t>(d.count() / 1000); };
  auto usecs = [](std::chrono::milliseconds d) { return static_cast<time_t>((d.count() % 1000) * 1000); };
  s.set_read_timeout(secs(options.read_timeout), usecs(options.read_timeout));
  s.set_write_timeout(secs(options.write_timeout), usecs(options.write_timeout));
  s.set_keep_alive_max_count(kKeepAliveMaxRequests);
  s.set_keep_alive_timeout(std::max<time_t>(1, (options.keep_alive_timeout.count() + 999) / 1000));

  s.set_pre_routing_handler([this](const Request& req, Response& res) { return route(req, res); });
  s.Post("/", [this](const Request& req, Response& res, const httplib::ContentReader& reader) {
    handle_post(req, res, reader);
  });
  s.set_post_routing_handler([this](const Request& req, Response& res) {
    Connection* c = t_connection;
    if (!c) return;
    if (declares_body(req) && !c->body_consumed) c->close_after = c->drain = true;
    // Requests are answered one at a time: when another connection waits,
    // this one ends after its reply instead of holding the worker.
    if (others_waiting()) c->close_after = true;
    if (c->close_after) {
      res.headers.erase("Keep-Alive");
      res.headers.erase("Connection");
      res.set_header("Connection", "close");
    }
  });
  // Answers that the library makes itself (malformed request lines and the
  // like) get our headers and a JSON body, and end the connection, whose
  // remaining bytes cannot be trusted to start a request.
  s.set_error_handler(httplib::Server::HandlerWithResponse([](const Request& req, Response& res) {
    if (res.has_header("Content-Type")) return HandlerResponse::Unhandled;  // one of our own replies
    if (Connection* c = t_connection) c->close_after = c->drain = true;
    static const std::set<std::string> known{"GET",     "HEAD",    "POST",  "PUT",   "DELETE",
                                             "CONNECT", "OPTIONS", "TRACE", "PATCH", "PRI"};
    const bool method_refused = !req.method.empty() && !known.contains(req.method) &&
                                (req.version == "HTTP/1.1" || req.version == "HTTP/1.0");
    if (method_refused)
      reply(res, 405, kMethodNotAllowedBody);
    else
      reply_error(res, res.status, reason_for(res.status));
    return HandlerResponse::Handled;
  }));
  s.set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
    if (Connection* c = t_connection) c->close_after = c->drain = true;
    res.headers.clear();
    reply_error(res, 500, reason_for(500));
  });
}

CompanionServer::Impl::~Impl() {
  if (wake_fd >= 0) ::close(wake_fd);
}

std::optional<std::string> CompanionServer::Impl::refusal(const Request& req) const {
  // Web pages may not drive the board: a browser names the page's origin on
  // every cross-origin request, and only extension pages are let through.
  const std::size_t origins = req.get_header_value_count("Origin");
  for (std::size_t i = 0; i < origins; ++i) {
    if (!is_extension_origin(req.get_header_value("Origin", i)))
      return std::string("Requests from web pages are not accepted");
  }
  // A page that rebinds its own host name to this address still sends that name.
  if (req.get_header_value_count("Host") != 1) return std::string("Host not allowed");
  const std::string host = req.get_header_value("Host");
  if (!ascii_iequals(host, host_by_address) && !ascii_iequals(host, host_by_name))
    return std::string("Host not allowed");
  return std::nullopt;
}

HandlerResponse CompanionServer::Impl::route(const Request& req, Response& res) {
  if (auto refused = refusal(req)) {
    reply(res, 403, error_reply_body(*refused), false);
    return HandlerResponse::Handled;
  }
  const std::string& method = req.method;
  const std::string& target = req.target;
  if (method == "OPTIONS") {
    reply(res, 204, "");
  } else if (method == "GET") {
    if (target.starts_with("/api/status"))
      reply(res, 200, status_reply_body());
    else if (target.starts_with("/api/board"))
      reply(res, 200, board_text(app));
    else if (target == "/")
      reply(res, 200, status_reply_body());
    else
      reply(res, 404, kNotFoundBody);
  } else if (method == "POST") {
    return HandlerResponse::Unhandled;  // the body is read by handle_post
  } else {
    reply(res, 405, kMethodNotAllowedBody);
  }
  return HandlerResponse::Handled;
}

std::expected<std::string, BodyError> CompanionServer::Impl::companion_read_body(const Request& req,
                                                                                 const httplib::ContentReader& reader,
                                                                                 Connection& c) {
  const std::size_t padding = json_reader_padding();
  const bool chunked = is_chunked(req);
  std::string body;
  if (!chunked) {
    if (req.has_header("Transfer-Encoding"))
      return std::unexpected(BodyError{400, "Failed to read body: unsupported transfer coding"});
    // A request without a length has no body.
    if (!req.has_header("Content-Length")) {
      c.body_consumed = true;
      body.reserve(padding);
      return body;
    }
    const uint64_t declared = content_length(req);
    if (declared > kMaxBodyBytes) return std::unexpected(BodyError{413, "Request body exceeds 5 MB limit"});
    body.reserve(static_cast<std::size_t>(declared) + padding);
  }
  bool over = false;
  const bool complete = reader([&](const char* data, std::size_t n) {
    const std::size_t room = kMaxBodyBytes + 1 - body.size();
    if (n >= room) {
      // Reading stops one byte past the limit: that byte is enough to refuse.
      body.append(data, room);
      over = body.size() > kMaxBodyBytes;
      if (over) return false;
      return true;
    }
    body.append(data, n);
    return true;
  });
  if (over) return std::unexpected(BodyError{413, "Request body exceeds 5 MB limit"});
  if (!complete) {
    std::string why = c.stream->read_error();
    if (why.empty()) why = "malformed request body";
    return std::unexpected(BodyError{400, "Failed to read body: " + why});
  }
  c.body_consumed = true;
  if (body.capacity() - body.size() < padding) body.reserve(body.size() + padding);
  return body;
}

void CompanionServer::Impl::handle_post(const Request& req, Response& res, const httplib::ContentReader& reader) {
  Connection& c = *t_connection;
  auto body = companion_read_body(req, reader, c);
  if (!body) {
    reply_error(res, body.error().status, body.error().message);
    return;
  }
  auto value = parse_body(*body);
  if (!value) {
    reply_error(res, 400, value.error());
    return;
  }
  const std::string& target = req.target;
  if (target.starts_with("/api/agent/command") || target.starts_with("/api/cli")) {
    auto count = validate_agent_payload(*value);
    if (!count) {
      reply_error(res, 400, count.error());
      return;
    }
    emit_text_safely(app, "nuvra-agent-command", *body);
    reply(res, 200, accept_reply_body(*count));
  } else {
    log_clip(*value);
    emit_text_safely(app, "chrome-extension-clip", *body);
    reply(res, 200, kClipReplyBody);
  }
  c.free_after_reply = std::move(*value);
  c.large_payload = body->size() > kLargePayload;
}

CompanionServer::CompanionServer(AppHandle app, ServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(app), std::move(options))) {}

CompanionServer::~CompanionServer() { stop(); }

std::expected<int, std::string> CompanionServer::bind() {
  auto& im = *impl_;
  errno = 0;
  int port = -1;
  if (im.options.port == 0)
    port = im.http->bind_to_any_port(im.options.host);
  else if (im.http->bind_to_port(im.options.host, im.options.port))
    port = im.options.port;
  if (port <= 0) {
    int err = errno;
    return std::unexpected(err ? std::string(std::strerror(err)) : std::string("the address is not available"));
  }
  im.port = port;
  im.host_by_address = "127.0.0.1:" + std::to_string(port);
  im.host_by_name = "localhost:" + std::to_string(port);
  return port;
}

void CompanionServer::serve() { impl_->http->listen_after_bind(); }

void CompanionServer::stop() {
  impl_->http->halt();
  wake(impl_->wake_fd);
}

int CompanionServer::port() const { return impl_->port; }

}  // namespace companion

namespace {
std::mutex g_listen_mu;
CompanionListenStatus g_listen_status;

void set_listen_status(CompanionListenStatus status) {
  std::lock_guard lock(g_listen_mu);
  g_listen_status = std::move(status);
}
}  // namespace

CompanionListenStatus companion_listen_status() {
  std::lock_guard lock(g_listen_mu);
  return g_listen_status;
}

void run_companion_server(AppHandle app) {
  try {
    const companion::ServerOptions options = companion::options_from_environment();
    companion::CompanionServer server(std::move(app), options);
    auto bound = server.bind();
    if (!bound) {
      set_listen_status({CompanionListenState::Failed, options.port, bound.error()});
      std::fprintf(stderr, "[Nuvra Companion] Failed to bind to port %d: %s\n", options.port, bound.error().c_str());
      return;
    }
    set_listen_status({CompanionListenState::Listening, *bound, {}});
    std::printf("[Nuvra Companion & CLI Bridge] Listening on http://%s:%d\n", std::string(companion::kDefaultHost).c_str(),
                *bound);
    std::fflush(stdout);
    server.serve();
    set_listen_status({CompanionListenState::Failed, *bound, "the server stopped accepting connections"});
  } catch (const std::exception& e) {
    set_listen_status({CompanionListenState::Failed, 0, e.what()});
    std::fprintf(stderr, "[Nuvra Companion] Stopped: %s\n", e.what());
  }
}

void run_companion_thread(AppHandle app) { run_companion_server(std::move(app)); }

void spawn_companion_thread(AppHandle app) {
  try {
    std::thread(run_companion_thread, std::move(app)).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
    std::exit(101);
  }
}

}  // namespace nuvra
