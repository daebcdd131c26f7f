#pragma once
#include <string>
#include <vector>

namespace nuvra {

struct StartOptions {
  bool automation = false;
};

StartOptions parse_start_options(const std::vector<std::string>& argv);

// Builds the application and runs it until the main window closes; returns
// the process exit code (101 after any start-up failure).
int run_application(const StartOptions& options);

}  // namespace nuvra
