#include "companion/server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "commands/board_storage.hpp"
#include "companion/payload.hpp"
#include "core/fs_util.hpp"

namespace nuvra {
namespace companion {

using json = nlohmann::json;
using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kAllowOrigin = "Access-Control-Allow-Origin";
constexpr std::size_t kKeepAliveMaxRequests = 1000;
// A connection we end while its client may still be sending (an oversize or
// refused body, an oversize head) is drained for a moment first, so that the
// client reads our answer instead of a reset.
constexpr auto kDrainTime = std::chrono::milliseconds(1000);
constexpr std::size_t kDrainBytes = 16u << 20;
constexpr std::size_t kLargePayload = 1u << 20;
constexpr auto kSpinBeforeSleep = std::chrono::microseconds(50);

// A request head (request line and headers) must fit in this many bytes and
// name at most this many headers; a larger one is refused with 431 before it
// can take memory.
constexpr std::size_t kMaxHeadBytes = 32u << 10;
constexpr std::size_t kMaxHeaderCount = 100;
constexpr std::size_t kMaxChunkLine = 1024;
constexpr std::size_t kMaxTrailerBytes = 16u << 10;

// Request bytes held in memory by all connections together, past the first
// 64 KiB of each. A connection over its share waits (its deadline runs on)
// until others have been answered, so a crowd of large uploads cannot take
// more than about this much memory.
constexpr std::size_t kSmallBuffer = 64u << 10;
constexpr std::size_t kBufferedBudget = 24u << 20;
// Bytes read from one client before the others get their turn.
constexpr std::size_t kMaxReadPerWake = 1u << 20;

// Reply bytes that clients have not yet read, all connections together; past
// this, a reply that has made no progress for kStalledFor is dropped.
constexpr std::size_t kPendingReplyBudget = 64u << 20;
constexpr auto kStalledFor = std::chrono::milliseconds(200);

// When descriptors run out, accepting pauses for this long instead of spinning.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

constexpr std::string_view kContinueLine = "HTTP/1.1 100 Continue\r\n\r\n";

int to_ms(Clock::duration d) {
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
  return static_cast<int>(std::clamp<int64_t>(ms, 0, 60'000));
}

class RequestStream;

// The state of the request being answered. Requests are answered one at a
// time on the server's thread, and the routing callbacks run inside that.
struct Connection {
  RequestStream* stream = nullptr;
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

// One whole request (or all that arrived of it before its time ran out), read
// by the HTTP library from memory; the reply is collected for the event loop
// to send.
class RequestStream final : public httplib::Stream {
 public:
  using Address = std::optional<std::pair<std::string, int>>;
  RequestStream(int sock, std::string_view in, std::string& out, bool continue_sent, std::string_view end_error,
                Address& local, Address& remote)
      : sock_(sock), in_(in), out_(out), continue_sent_(continue_sent), end_error_(end_error), local_(local),
        remote_(remote) {}

  bool is_readable() const override { return pos_ < in_.size(); }
  bool is_writable() const override { return true; }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ >= in_.size()) {
      read_error_ = end_error_;
      return -1;
    }
    size_t n = std::min(size, in_.size() - pos_);
    std::memcpy(ptr, in_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    // The interim reply already went out while the body was on its way.
    if (continue_sent_ && std::string_view(ptr, size) == kContinueLine) {
      continue_sent_ = false;
      return static_cast<ssize_t>(size);
    }
    out_.append(ptr, size);
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
  socket_t socket() const override { return sock_; }

  std::size_t consumed() const { return pos_; }
  const std::string& read_error() const { return read_error_; }

 private:
  // Looked up once per connection.
  void address(bool local, std::string& ip, int& port) const {
    Address& cached = local ? local_ : remote_;
    if (!cached) {
      sockaddr_in addr{};
      socklen_t len = sizeof addr;
      int rc = local ? ::getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len)
                     : ::getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &len);
      cached.emplace(std::string(), 0);
      if (rc == 0 && addr.sin_family == AF_INET) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
        cached->first = text;
        cached->second = ntohs(addr.sin_port);
      }
    }
    ip = cached->first;
    port = cached->second;
  }

  int sock_;
  std::string_view in_;
  std::string& out_;
  bool continue_sent_;
  std::string end_error_;
  Address& local_;
  Address& remote_;
  std::size_t pos_ = 0;
  std::string read_error_;
};

void wake(int fd) {
  uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
}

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
    case 431: return "Request header fields too large";
    case 500: return "Internal error";
    default: return "Request refused";
  }
}


// Where a request ends in the bytes received so far. The HTTP library parses
// the request once it is whole; this only finds its end (and refuses heads
// that are too large) so that no client can make the server wait for bytes.
struct Framing {
  enum class Body { None, Length, Chunked };
  enum class Chunk { SizeLine, Data, DataEnd, Trailers };
  std::size_t pos = 0;       // bytes looked at so far
  std::size_t lines = 0;     // lines of the head, the request line included
  std::size_t head_end = 0;  // 0 until the head is whole
  Body body = Body::None;
  uint64_t length = 0;
  bool expect_continue = false;
  Chunk chunk = Chunk::SizeLine;
  uint64_t chunk_left = 0;
  uint64_t decoded = 0;
  std::size_t trailer_bytes = 0;
};

enum class Scan { NeedMore, Ready, HeadTooLarge, TargetTooLong, Malformed };

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The headers that decide where the body ends, read as the HTTP library reads
// them: the first of each name counts.
void read_framing_headers(Framing& f, std::string_view head) {
  std::optional<std::string_view> length, coding, expect;
  head.remove_prefix(std::min(head.size(), head.find('\n') + 1));
  while (!head.empty()) {
    auto nl = head.find('\n');
    std::string_view line = head.substr(0, nl);
    head.remove_prefix(nl == std::string_view::npos ? head.size() : nl + 1);
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = line.substr(0, colon);
    std::string_view value = trim_blanks(line.substr(colon + 1));
    if (!length && ascii_iequals(name, "Content-Length")) length = value;
    if (!coding && ascii_iequals(name, "Transfer-Encoding")) coding = value;
    if (!expect && ascii_iequals(name, "Expect")) expect = value;
  }
  f.expect_continue = expect && *expect == "100-continue";
  if (coding) {
    // Any other coding is refused by the handler without reading a body.
    f.body = ascii_iequals(*coding, "chunked") ? Framing::Body::Chunked : Framing::Body::None;
  } else if (length) {
    f.length = std::strtoull(std::string(*length).c_str(), nullptr, 10);
    f.body = f.length > 0 ? Framing::Body::Length : Framing::Body::None;
  }
}

Scan scan_chunks(Framing& f, std::string_view in) {
  for (;;) {
    switch (f.chunk) {
      case Framing::Chunk::SizeLine:
      case Framing::Chunk::DataEnd: {
        auto nl = in.find('\n', f.pos);
        // A malformed size line goes to the library, which refuses it.
        if (nl == std::string_view::npos) return in.size() - f.pos > kMaxChunkLine ? Scan::Ready : Scan::NeedMore;
        std::string line(in.substr(f.pos, nl - f.pos));
        f.pos = nl + 1;
        if (f.chunk == Framing::Chunk::DataEnd) {
          f.chunk = Framing::Chunk::SizeLine;
          continue;
        }
        char* end = nullptr;
        uint64_t size = std::strtoull(line.c_str(), &end, 16);
        if (end == line.c_str()) return Scan::Ready;
        f.chunk_left = size;
        f.chunk = size == 0 ? Framing::Chunk::Trailers : Framing::Chunk::Data;
        continue;
      }
      case Framing::Chunk::Data: {
        const uint64_t take = std::min<uint64_t>(in.size() - f.pos, f.chunk_left);
        f.pos += static_cast<std::size_t>(take);
        f.chunk_left -= take;
        f.decoded += take;
        // One byte past the limit is enough for the reader to refuse the body.
        if (f.decoded > kMaxBodyBytes) return Scan::Ready;
        if (f.chunk_left > 0) return Scan::NeedMore;
        f.chunk = Framing::Chunk::DataEnd;
        continue;
      }
      case Framing::Chunk::Trailers: {
        auto nl = in.find('\n', f.pos);
        if (nl == std::string_view::npos)
          return f.trailer_bytes + (in.size() - f.pos) > kMaxTrailerBytes ? Scan::Ready : Scan::NeedMore;
        std::string_view line = in.substr(f.pos, nl + 1 - f.pos);
        f.pos = nl + 1;
        f.trailer_bytes += line.size();
        if (line == "\r\n" || f.trailer_bytes > kMaxTrailerBytes) return Scan::Ready;
        continue;
      }
    }
  }
}

Scan scan_request(Framing& f, std::string_view in) {
  if (f.head_end == 0) {
    for (;;) {
      auto nl = in.find('\n', f.pos);
      if (nl == std::string_view::npos) {
        if (in.size() <= kMaxHeadBytes) return Scan::NeedMore;
        return f.lines == 0 ? Scan::TargetTooLong : Scan::HeadTooLarge;
      }
      std::string_view line = in.substr(f.pos, nl + 1 - f.pos);
      f.pos = nl + 1;
      // The library reads the head as C strings: a NUL would cut a header
      // value short (an Origin or Host would be judged by its first part).
      if (line.find('\0') != std::string_view::npos) return Scan::Malformed;
      if (f.lines > 0 && line == "\r\n") break;
      ++f.lines;
      if (f.pos > kMaxHeadBytes) return f.lines == 1 ? Scan::TargetTooLong : Scan::HeadTooLarge;
      if (f.lines > kMaxHeaderCount + 1) return Scan::HeadTooLarge;
    }
    f.head_end = f.pos;
    read_framing_headers(f, in.substr(0, f.head_end));
    // A declared length over the limit is refused at once, without its bytes.
    if (f.body == Framing::Body::Length && f.length > kMaxBodyBytes) return Scan::Ready;
  }
  switch (f.body) {
    case Framing::Body::None: return Scan::Ready;
    case Framing::Body::Length: return in.size() - f.head_end >= f.length ? Scan::Ready : Scan::NeedMore;
    case Framing::Body::Chunked: return scan_chunks(f, in);
  }
  return Scan::Ready;
}

// A refusal made before the HTTP library has seen the request: our headers,
// a JSON body, and the connection ends.
std::string early_reply(int status, std::string_view phrase, std::string_view message) {
  std::string body = error_reply_body(message);
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(phrase) + "\r\n";
  for (const auto& [name, value] : companion_response_headers()) out += std::string(name) + ": " + std::string(value) + "\r\n";
  out += "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return out;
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

// One client connection of the event loop.
struct Client {
  int fd = -1;
  std::string in;   // bytes received and not yet answered
  Framing framing;  // where the request at the front of `in` ends
  std::string out;  // reply bytes not yet sent
  std::size_t out_off = 0;
  Clock::time_point request_began;  // first byte of the request at the front
  Clock::time_point last_read;      // last bytes received
  Clock::time_point last_write;     // last progress sending
  Clock::time_point idle_since;     // accepted, or last reply sent
  std::size_t served = 0;
  RequestStream::Address local, remote;
  bool continue_sent = false;
  bool peer_closed = false;
  bool closing = false;   // end the connection once `out` has gone
  bool drain = false;     // and read what the client still sends, for a moment
  bool draining = false;
  Clock::time_point drain_until;
  std::size_t drained = 0;

  bool sending() const { return out_off < out.size(); }
  bool in_progress() const { return !in.empty(); }
};

struct CompanionServer::Impl {
  AppHandle app;
  ServerOptions options;
  int wake_fd = -1;
  int listen_fd = -1;
  std::atomic<bool> stopping{false};
  int port = 0;
  std::string host_by_address;  // "127.0.0.1:PORT"
  std::string host_by_name;     // "localhost:PORT"
  std::unique_ptr<HttpServer> http;
  std::list<Client> clients;
  std::size_t buffered = 0;  // bytes of `in` past each client's first kSmallBuffer
  bool trim_pending = false;
  std::unique_ptr<char[]> read_buffer = std::make_unique<char[]>(kMaxReadPerWake);
  std::size_t answered = 0;  // requests answered so far
  Clock::time_point accept_paused_until{};

  Impl(AppHandle a, ServerOptions o);
  ~Impl();

  std::optional<std::string> refusal(const Request& req) const;
  HandlerResponse route(const Request& req, Response& res);
  void handle_post(const Request& req, Response& res, const httplib::ContentReader& reader);
  std::expected<std::string, BodyError> companion_read_body(const Request& req, const httplib::ContentReader& reader,
                                                            Connection& c);

  void serve();
  bool accept_clients();
  void make_room();
  void shed_stalled_replies(Clock::time_point now);
  void receive(Client& c, Clock::time_point now);
  void answer_ready(Client& c, Clock::time_point now, std::string_view end_error = {});
  void answer(Client& c, std::string_view end_error, Clock::time_point now);
  void send_pending(Client& c, Clock::time_point now);
  void begin_close(Client& c, bool drain, Clock::time_point now);
  void check_deadline(Client& c, Clock::time_point now);
  std::optional<Clock::time_point> deadline(const Client& c) const;
  bool may_read(const Client& c) const;
  void account(std::size_t before, std::size_t after) {
    auto over = [](std::size_t n) { return n > kSmallBuffer ? n - kSmallBuffer : 0; };
    buffered = buffered - over(before) + over(after);
  }
};

class HttpServer final : public httplib::Server {
 public:
  using httplib::Server::process_request;
};

CompanionServer::Impl::Impl(AppHandle a, ServerOptions o) : app(std::move(a)), options(std::move(o)) {
  wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  if (options.max_connections == 0) options.max_connections = 1;
  http = std::make_unique<HttpServer>();
  auto& s = *http;
  s.set_keep_alive_max_count(kKeepAliveMaxRequests);
  s.set_keep_alive_timeout(std::max<time_t>(1, (options.keep_alive_timeout.count() + 999) / 1000));

  s.set_pre_routing_handler([this](const Request& req, Response& res) { return route(req, res); });
  s.Post("/", [this](const Request& req, Response& res, const httplib::ContentReader& reader) {
    handle_post(req, res, reader);
  });
  s.set_post_routing_handler([](const Request& req, Response& res) {
    Connection* c = t_connection;
    if (!c) return;
    if (declares_body(req) && !c->body_consumed) c->close_after = c->drain = true;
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
  for (auto& c : clients) ::close(c.fd);
  if (listen_fd >= 0) ::close(listen_fd);
  if (wake_fd >= 0) ::close(wake_fd);
}

bool CompanionServer::Impl::may_read(const Client& c) const {
  if (c.sending() || c.peer_closed) return false;  // a client must take its replies first
  if (c.draining) return true;
  if (c.closing) return false;
  return c.in.size() < kSmallBuffer || buffered < kBufferedBudget;
}

std::optional<Clock::time_point> CompanionServer::Impl::deadline(const Client& c) const {
  if (c.sending()) return c.last_write + options.write_timeout;
  if (c.draining) return c.drain_until;
  if (!c.in_progress()) return c.idle_since + (c.served == 0 ? options.read_timeout : options.keep_alive_timeout);
  return std::min(c.last_read + options.read_timeout, c.request_began + options.request_timeout);
}

void CompanionServer::Impl::serve() {
  std::vector<pollfd> fds;
  std::vector<Client*> order;
  Clock::time_point last_busy = Clock::now();
  std::size_t answered_before = answered;
  while (!stopping.load()) {
    auto now = Clock::now();
    fds.clear();
    order.clear();
    fds.push_back({wake_fd, POLLIN, 0});
    const bool accepting = now >= accept_paused_until;
    fds.push_back({accepting ? listen_fd : -1, POLLIN, 0});
    std::optional<Clock::time_point> next;
    auto sooner = [&](Clock::time_point t) { next = next ? std::min(*next, t) : t; };
    if (!accepting) sooner(accept_paused_until);
    std::size_t pending = 0;
    for (auto& c : clients) {
      pending += c.out.size() - c.out_off;
      short events = 0;
      if (c.sending()) events |= POLLOUT;
      if (may_read(c)) events |= POLLIN;
      fds.push_back({c.fd, events, 0});
      order.push_back(&c);
      if (auto d = deadline(c)) sooner(*d);
    }
    if (trim_pending) sooner(last_busy + kTrimWhenIdleFor);
    if (pending > kPendingReplyBudget) sooner(now + kStalledFor);
    int timeout = next ? to_ms(*next - now) : -1;
    // A client that keeps its connection usually sends its next request at
    // once; looking for it briefly before sleeping saves the wake-up of a
    // sleeping thread, which costs more than the whole answer.
    int r = 0;
    if (answered != answered_before) {
      const auto spin_until = now + kSpinBeforeSleep;
      do r = ::poll(fds.data(), fds.size(), 0);
      while (r == 0 && Clock::now() < spin_until);
    }
    answered_before = answered;
    if (r == 0) r = ::poll(fds.data(), fds.size(), timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    now = Clock::now();
    if (r > 0) last_busy = now;
    if (fds[0].revents) {
      uint64_t value;
      [[maybe_unused]] auto n = ::read(wake_fd, &value, sizeof value);
    }
    if (stopping.load()) break;
    for (std::size_t i = 0; i < order.size(); ++i) {
      Client& c = *order[i];
      const short ev = fds[i + 2].revents;
      if ((ev & (POLLOUT | POLLERR | POLLHUP)) && c.sending()) {
        send_pending(c, now);
        // Requests that arrived behind the one just answered (pipelined).
        if (c.fd >= 0 && !c.sending() && !c.in.empty()) answer_ready(c, now);
      }
      if ((ev & (POLLIN | POLLHUP | POLLERR)) && c.fd >= 0 && !c.sending()) receive(c, now);
      if (c.fd >= 0) check_deadline(c, now);
    }
    shed_stalled_replies(now);
    // Ended connections leave the list before new ones are counted.
    clients.remove_if([](const Client& c) { return c.fd < 0; });
    if (fds[1].revents && !accept_clients()) return;
    if (trim_pending && now - last_busy >= kTrimWhenIdleFor) {
      trim_pending = false;
      ::malloc_trim(0);
    }
  }
}

// False when the listening socket itself failed: the server ends.
bool CompanionServer::Impl::accept_clients() {
  for (int i = 0; i < 64; ++i) {
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        accept_paused_until = Clock::now() + kAcceptPause;
        return true;
      }
      return false;
    }
    const auto now = Clock::now();
    if (clients.size() >= options.max_connections) make_room();
    if (clients.size() >= options.max_connections) {
      ::close(fd);  // every connection is busy answering: this one is refused
      continue;
    }
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    Client& c = clients.emplace_back();
    c.fd = fd;
    c.idle_since = c.last_read = c.last_write = c.request_began = now;
  }
  return true;
}

// Replies waiting for their clients to read them (a large board, asked for by
// many connections that never read) may hold at most kPendingReplyBudget
// together; past it, the connection whose reply has stalled longest ends.
void CompanionServer::Impl::shed_stalled_replies(Clock::time_point now) {
  std::size_t pending = 0;
  for (const auto& c : clients)
    if (c.fd >= 0) pending += c.out.size() - c.out_off;
  while (pending > kPendingReplyBudget) {
    Client* stalled = nullptr;
    for (auto& c : clients) {
      if (c.fd < 0 || !c.sending() || now - c.last_write < kStalledFor) continue;
      if (!stalled || c.last_write < stalled->last_write) stalled = &c;
    }
    if (!stalled) return;
    pending -= stalled->out.size() - stalled->out_off;
    account(stalled->in.size(), 0);
    ::close(stalled->fd);
    stalled->fd = -1;
  }
}

// At the cap, the connection that has waited longest without a request in
// progress ends; failing that, the one whose request began longest ago. A
// connection still sending a reply is never ended for a newcomer.
void CompanionServer::Impl::make_room() {
  Client* victim = nullptr;
  auto rank = [](const Client& c) { return c.draining || c.closing ? 0 : c.in_progress() ? 2 : 1; };
  auto since = [](const Client& c) { return c.in_progress() ? c.request_began : c.idle_since; };
  for (auto& c : clients) {
    if (c.sending() || c.fd < 0) continue;
    if (!victim || rank(c) < rank(*victim) || (rank(c) == rank(*victim) && since(c) < since(*victim))) victim = &c;
  }
  if (!victim) return;
  account(victim->in.size(), 0);
  ::close(victim->fd);
  victim->fd = -1;
  clients.remove_if([](const Client& c) { return c.fd < 0; });
}

void CompanionServer::Impl::receive(Client& c, Clock::time_point now) {
  if (c.draining) {
    for (;;) {
      ssize_t n = ::recv(c.fd, read_buffer.get(), kMaxReadPerWake, 0);
      if (n > 0) {
        c.drained += static_cast<std::size_t>(n);
        if (c.drained < kDrainBytes) continue;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        return;
      }
      ::close(c.fd);
      c.fd = -1;
      return;
    }
  }
  const bool was_empty = c.in.empty();
  std::size_t got = 0;
  bool eof = false;
  while (got < kMaxReadPerWake && may_read(c)) {
    // A declared body gets its room once, not by doubling.
    if (c.framing.head_end != 0 && c.framing.body == Framing::Body::Length)
      c.in.reserve(c.framing.head_end + static_cast<std::size_t>(c.framing.length));
    const std::size_t at = c.in.size();
    // Over the budget, a client only fills its first kSmallBuffer.
    const std::size_t room = buffered < kBufferedBudget ? kMaxReadPerWake : kSmallBuffer - at;
    ssize_t n = ::recv(c.fd, read_buffer.get(), room, 0);
    if (n > 0) c.in.append(read_buffer.get(), static_cast<std::size_t>(n));
    if (n > 0) {
      account(at, c.in.size());
      got += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) {
      eof = true;
      break;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    account(c.in.size(), 0);
    ::close(c.fd);
    c.fd = -1;
    return;
  }
  if (got > 0) {
    if (was_empty) c.request_began = now;
    c.last_read = now;
    answer_ready(c, now);
  }
  if (!eof || c.fd < 0) return;
  c.peer_closed = true;
  // A request whose head arrived is answered with what came of it.
  if (c.framing.head_end != 0 && !c.closing && !c.sending()) answer_ready(c, now, "connection closed before the request ended");
  if (c.fd >= 0 && !c.sending() && !c.draining) {
    account(c.in.size(), 0);
    ::close(c.fd);
    c.fd = -1;
  }
}

// Answers every whole request at the front of `in`, in order; with END_ERROR,
// the last one is answered although it is not whole.
void CompanionServer::Impl::answer_ready(Client& c, Clock::time_point now, std::string_view end_error) {
  while (c.fd >= 0 && !c.closing && !c.in.empty() && !c.sending()) {
    switch (scan_request(c.framing, c.in)) {
      case Scan::NeedMore:
        if (!end_error.empty()) {
          answer(c, end_error, now);
          return;
        }
        // The client waits for leave to send its body.
        if (c.framing.head_end != 0 && c.framing.expect_continue && !c.continue_sent) {
          c.continue_sent = true;
          c.out.assign(kContinueLine);
          c.out_off = 0;
          send_pending(c, now);
        }
        return;
      case Scan::Ready:
        answer(c, {}, now);
        continue;
      case Scan::HeadTooLarge:
        c.out = early_reply(431, "Request Header Fields Too Large", reason_for(431));
        c.out_off = 0;
        begin_close(c, true, now);
        send_pending(c, now);
        return;
      case Scan::Malformed:
        c.out = early_reply(400, "Bad Request", reason_for(400));
        c.out_off = 0;
        begin_close(c, true, now);
        send_pending(c, now);
        return;
      case Scan::TargetTooLong:
        c.out = early_reply(414, "URI Too Long", reason_for(414));
        c.out_off = 0;
        begin_close(c, true, now);
        send_pending(c, now);
        return;
    }
  }
}

// Lets the HTTP library parse and route one request from memory.
void CompanionServer::Impl::answer(Client& c, std::string_view end_error, Clock::time_point now) {
  const std::size_t before = c.in.size();
  Connection conn;
  c.out.clear();
  c.out_off = 0;
  RequestStream stream(c.fd, c.in, c.out, c.continue_sent, end_error, c.local, c.remote);
  conn.stream = &stream;
  t_connection = &conn;
  static const std::function<void(Request&)> setup = [](Request& req) {
    // Our routing goes by the raw request target; the library's own routing by
    // path, its byte ranges and its reading of form and multipart bodies are
    // switched off for every request.
    req.path = "/";
    req.ranges.clear();
    req.headers.erase("Content-Type");
  };
  bool closed_by_client = false;
  const bool last = c.served + 1 >= kKeepAliveMaxRequests || !end_error.empty();
  const bool ok = http->process_request(stream, last, closed_by_client, setup);
  t_connection = nullptr;
  ++c.served;
  ++answered;
  c.in.erase(0, std::min(stream.consumed(), c.in.size()));
  c.framing = Framing{};
  c.continue_sent = false;
  c.request_began = now;
  const bool end = !ok || closed_by_client || conn.close_after || last;
  if (end) {
    begin_close(c, conn.drain, now);
  }
  account(before, c.in.size());
  send_pending(c, now);
  conn.free_after_reply = nullptr;
  if (conn.large_payload) trim_pending = true;
}

void CompanionServer::Impl::send_pending(Client& c, Clock::time_point now) {
  if (c.out_off == 0) c.last_write = now;  // a new reply: its time to make progress starts now
  while (c.sending()) {
    ssize_t n = ::send(c.fd, c.out.data() + c.out_off, c.out.size() - c.out_off, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      // A failure to answer is dropped; the connection ends.
      account(c.in.size(), 0);
      ::close(c.fd);
      c.fd = -1;
      return;
    }
    c.out_off += static_cast<std::size_t>(n);
    c.last_write = now;
  }
  // A large reply or body leaves no buffer behind on a kept-alive connection.
  if (c.out.capacity() > kSmallBuffer) std::string().swap(c.out);
  c.out.clear();
  c.out_off = 0;
  if (c.in.empty() && c.in.capacity() > kSmallBuffer) std::string().swap(c.in);
  c.idle_since = now;
  if (c.closing) {
    if (c.drain && !c.draining) {
      ::shutdown(c.fd, SHUT_WR);
      c.draining = true;
      c.drain_until = now + kDrainTime;
      account(c.in.size(), 0);
      c.in.clear();
      return;
    }
    if (!c.draining) {
      account(c.in.size(), 0);
      ::shutdown(c.fd, SHUT_RDWR);
      ::close(c.fd);
      c.fd = -1;
    }
    return;
  }
  if (c.peer_closed) {
    account(c.in.size(), 0);
    ::close(c.fd);
    c.fd = -1;
    return;
  }
}

void CompanionServer::Impl::begin_close(Client& c, bool drain, Clock::time_point) {
  c.closing = true;
  c.drain = drain;
}

void CompanionServer::Impl::check_deadline(Client& c, Clock::time_point now) {
  auto d = deadline(c);
  if (!d || now < *d) return;
  // A request whose head arrived is answered with what came of it; anything
  // else simply ends.
  if (!c.sending() && !c.draining && !c.closing && c.framing.head_end != 0) {
    answer_ready(c, now, "timed out waiting for the client");
    return;
  }
  account(c.in.size(), 0);
  ::close(c.fd);
  c.fd = -1;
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
  in_addr address{};
  if (::inet_pton(AF_INET, im.options.host.c_str(), &address) != 1)
    return std::unexpected(std::string("the address is not available"));
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  // Only SO_REUSEADDR: SO_REUSEPORT would let a second instance bind the same
  // port and take over part of the connections.
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(im.options.port));
  addr.sin_addr = address;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    int err = errno;
    ::close(fd);
    return std::unexpected(std::string(std::strerror(err)));
  }
  const int port = ntohs(addr.sin_port);
  im.listen_fd = fd;
  im.port = port;
  im.host_by_address = "127.0.0.1:" + std::to_string(port);
  im.host_by_name = "localhost:" + std::to_string(port);
  return port;
}

void CompanionServer::serve() {
  if (impl_->listen_fd < 0) return;
  impl_->serve();
}

void CompanionServer::stop() {
  impl_->stopping.store(true);
  wake(impl_->wake_fd);
}

int CompanionServer::port() const { return impl_->port; }

std::size_t raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, kWantedOpenFiles);
  if (limit.rlim_cur < wanted) {
    limit.rlim_cur = wanted;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  return static_cast<std::size_t>(limit.rlim_cur);
}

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
    companion::ServerOptions options = companion::options_from_environment();
    // The server never takes more than a quarter of the descriptors, so the
    // application's own files open whatever its clients do.
    const std::size_t open_files = companion::raise_open_file_limit();
    if (open_files > 0) options.max_connections = std::min(options.max_connections, std::max<std::size_t>(1, open_files / 4));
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
