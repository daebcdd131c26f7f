#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdio>

#include "lib/startup.hpp"

int main(int argc, char** argv) {
  int code = nuvra::run_application(nuvra::parse_start_options({argv + 1, argv + argc}));
  spdlog::shutdown();
  std::fflush(nullptr);
  // Tasks still running end with the process; nothing waits for them.
  _exit(code);
}
