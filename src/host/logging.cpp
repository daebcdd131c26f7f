/*
 * Builds one logger over a standard output sink and, where the file can be opened, a file sink,
 * then makes it spdlog's default.
 */
#include "host/logging.hpp"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/spdlog.h>

#include <system_error>

namespace nuvra {

void init_logging(const std::filesystem::path& log_dir) {
  std::vector<spdlog::sink_ptr> sinks;
  sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
  std::error_code ec;
  // With an error code a failure here does not throw; it surfaces when the file sink fails to open
  // its file, which is caught below.
  std::filesystem::create_directories(log_dir, ec);
  try {
    // max_files 0: a rotation truncates the file instead of keeping older ones.
    sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>((log_dir / "Nuvra.log").string(),
                                                                            kLogFileMaxBytes, 0));
  } catch (const spdlog::spdlog_ex&) {
    // No writable log folder: keep logging to standard output only.
  }
  auto logger = std::make_shared<spdlog::logger>("nuvra", sinks.begin(), sinks.end());
  logger->set_level(spdlog::level::trace);
  // Trace and debug lines may stay buffered until a line of level info or above flushes them.
  logger->flush_on(spdlog::level::info);
  logger->set_formatter(std::make_unique<spdlog::pattern_formatter>("[%Y-%m-%d][%H:%M:%S][%n][%l] %v",
                                                                    spdlog::pattern_time_type::utc));
  spdlog::set_default_logger(logger);
}

}  // namespace nuvra
