#pragma once
#include <filesystem>

namespace nuvra {
// Every level to standard output and to a log file that rotates at 40000
// bytes keeping only the newest file; times in UTC.
void init_logging(const std::filesystem::path& log_dir);
inline constexpr std::size_t kLogFileMaxBytes = 40000;
}  // namespace nuvra
