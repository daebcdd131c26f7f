#include "lib/startup.hpp"

#include <pthread.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "companion/server.hpp"
#include "config/app_config.hpp"
#include "config/capabilities.hpp"
#include "host/embedded_assets.hpp"
#include "host/host.hpp"
#include "host/logging.hpp"
#include "platform/folders.hpp"
#include "platform/single_instance.hpp"

namespace nuvra {

StartOptions parse_start_options(const std::vector<std::string>& argv) {
  StartOptions o;
  for (const auto& a : argv)
    if (a == "--automation") o.automation = true;
  return o;
}

namespace {

// The configuration joined with the embedded page, built once before the loop.
struct AppContext {
  AppPaths paths;
  std::size_t allowed_commands = 0;
};

AppContext build_context() {
  if (!load_embedded_asset("/index.html")) throw std::runtime_error("the embedded page has no /index.html");
  AppContext ctx;
  ctx.paths = platform::application_paths();
  ctx.allowed_commands = config::resolved_allow_list().size();
  return ctx;
}

struct ContextJob {
  std::optional<AppContext> result;
  std::string failure;
};

void* context_thread(void* p) {
  auto* job = static_cast<ContextJob*>(p);
  try {
    job->result = build_context();
  } catch (const std::exception& e) {
    job->failure = e.what();
  }
  return nullptr;
}

constexpr std::size_t kContextStack = 8 * 1024 * 1024;
// How long a second start waits for the first to answer; the first may still
// be starting.
constexpr std::chrono::milliseconds kFirstAnswerWait{10000};

// The setup hook: one thread, the companion server, with its own handle.
void setup_spawn_companion_thread(const AppHandle& app) { spawn_companion_thread(app); }

}  // namespace

int run_application(const StartOptions& options) {
  CommandRegistry registry = build_command_registry();

  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t tid;
  if (int rc = pthread_create(&tid, &attr, context_thread, &job); rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    return 101;
  }
  pthread_attr_destroy(&attr);
  pthread_join(tid, nullptr);
  if (!job.result) {
    std::fprintf(stderr, "the generated application context failed during creation: %s\n", job.failure.c_str());
    return 101;
  }

  // Before anything touches the data folder: a second start hands over to
  // the first and ends, with its log and its files untouched.
  auto instance = platform::InstanceClaim::claim(job.result->paths.data_dir);
  if (instance.role() == platform::InstanceClaim::Role::Second) {
    const std::string dir = job.result->paths.data_dir.string();
    if (instance.ask_first_to_present(kFirstAnswerWait)) {
      std::fprintf(stderr, "Nuvra is already running on the data folder %s; its window was brought to the front.\n",
                   dir.c_str());
      return 0;
    }
    std::fprintf(stderr, "Nuvra is already running on the data folder %s, but it did not answer.\n", dir.c_str());
    return 1;
  }

  init_logging(job.result->paths.log_dir);
  HostSetup setup = make_app_handle(job.result->paths);
  HostOptions host_options{options.automation, setup_spawn_companion_thread,
                           [&instance](std::function<void()> present) {
                             instance.serve_present_requests(std::move(present));
                           }};
  return run_host(setup, registry, TaskRuntime::global(), host_options);
}

}  // namespace nuvra
