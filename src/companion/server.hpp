#pragma once
// The companion server: a loopback HTTP endpoint through which the
// command-line tool, AI agents and the browser extension reach the open board.
// It checks each request, answers it at once, and hands accepted payloads to
// the page as host events; it never changes the board itself.
#include <array>
#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/app_handle.hpp"

namespace nuvra {

namespace companion {

inline constexpr std::string_view kDefaultHost = "127.0.0.1";
inline constexpr int kDefaultPort = 48123;
// Tests run the server on a port of their own; nothing else may move it.
inline constexpr const char* kAddressVariable = "NUVRA_COMPANION_ADDR";

struct ServerOptions {
  std::string host{kDefaultHost};
  int port = kDefaultPort;  // 0: any free port
  // How long a request in progress may stay silent.
  std::chrono::milliseconds read_timeout{5000};
  // How long a reply may make no progress towards the client.
  std::chrono::milliseconds write_timeout{5000};
  // How long an idle kept-alive connection is held.
  std::chrono::milliseconds keep_alive_timeout{5000};
  // Each request must arrive whole within this time of its first byte, so a
  // client that trickles its bytes cannot keep a connection for ever.
  std::chrono::milliseconds request_timeout{10000};
  // Connections held at once. Past this, the connection that has waited
  // longest without a request in progress makes way for the new one.
  std::size_t max_connections = 256;
};

// The default address, or NUVRA_COMPANION_ADDR when it names a loopback
// address ("127.0.0.1:PORT"); any other value is ignored with a warning.
ServerOptions options_from_environment();

// Raises the soft limit of open files towards the hard limit (at most
// kWantedOpenFiles); the limit in force afterwards, 0 when it is unknown.
inline constexpr std::size_t kWantedOpenFiles = 65536;
std::size_t raise_open_file_limit();

// The four headers of every reply, in order.
const std::array<std::pair<std::string_view, std::string_view>, 4>& companion_response_headers();

// True when the Origin header value belongs to a browser extension.
bool is_extension_origin(std::string_view origin);

class CompanionServer {
 public:
  explicit CompanionServer(AppHandle app, ServerOptions options = {});
  ~CompanionServer();
  CompanionServer(const CompanionServer&) = delete;
  CompanionServer& operator=(const CompanionServer&) = delete;

  // Binds the listening socket; the bound port, or the system's error text.
  std::expected<int, std::string> bind();
  // Accepts and answers requests until stop() is called or accepting fails.
  void serve();
  // Safe from any thread; serve() returns soon after.
  void stop();
  int port() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace companion

// Whether this process's companion server has taken its address. Set by
// run_companion_server; read by the page's integration dialogs.
enum class CompanionListenState { Starting, Listening, Failed };
struct CompanionListenStatus {
  CompanionListenState state = CompanionListenState::Starting;
  int port = 0;
  std::string error;  // the bind failure, when Failed
};
CompanionListenStatus companion_listen_status();

// Binds, announces on standard output (or the failure on standard error) and
// serves until accepting fails. Never throws.
void run_companion_server(AppHandle app);
// Entry of the companion thread.
void run_companion_thread(AppHandle app);
// Starts the companion thread, detached. A thread that cannot be created ends
// the process with exit code 101.
void spawn_companion_thread(AppHandle app);

}  // namespace nuvra
