// The companion server with a recording page: every event it would hand to the
// page is printed to standard output as one line, "EVENT " followed by
// {"event": NAME, "payload": VALUE}. With --quiet-events the payload is
// written out as the application host does and only its size is printed.
//
//   companion_test_server --data-dir DIR [--quiet-events]
//
// The address comes from NUVRA_COMPANION_ADDR, "127.0.0.1:0" (a free port)
// when unset; the "Listening on" line names the port.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "companion/server.hpp"

int main(int argc, char** argv) {
  std::string data_dir;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--data-dir") == 0 && i + 1 < argc) {
      data_dir = argv[++i];
    } else if (std::strcmp(argv[i], "--quiet-events") == 0) {
      quiet = true;
    } else {
      std::fprintf(stderr, "usage: %s --data-dir DIR [--quiet-events]\n", argv[0]);
      return 2;
    }
  }
  if (!std::getenv(nuvra::companion::kAddressVariable)) setenv(nuvra::companion::kAddressVariable, "127.0.0.1:0", 1);

  nuvra::AppPaths paths;
  paths.data_dir = data_dir;
  static std::mutex out;
  // Written out the way the host writes an event for the page: the server
  // hands over the request's own JSON text.
  auto write_event = [quiet](const std::string& event, std::string_view text) {
    nlohmann::json line = {{"event", event}};
    std::string record;
    if (quiet) {
      line["bytes"] = text.size();
      record = line.dump();
    } else {
      record = line.dump();
      record.pop_back();
      record += ",\"payload\":";
      record += text;
      record += "}";
    }
    std::lock_guard lock(out);
    std::fputs(("EVENT " + record + "\n").c_str(), stdout);
    std::fflush(stdout);
  };
  nuvra::AppHandle app(
      paths,
      [write_event](const std::string& event, const nlohmann::json& payload) {
        write_event(event, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      },
      write_event);
  nuvra::run_companion_server(app);
  return 1;  // the server only returns when it could not bind or stopped accepting
}
