#pragma once
// File helpers shared by every writer: whole-file reads and the
// temporary-name, fsync, rename write that never leaves a half-written target.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_error.hpp"

namespace nuvra {

Result<std::string> read_file(const std::filesystem::path& path);

// Writes through TARGET.tmp.<unique> in the same folder, flushes it to disk and
// renames it over the target; the folder is created when missing.
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

// Same, with the temporary name chosen by the caller (it must be in the target's folder).
Result<void> write_file_atomic_via(const std::filesystem::path& target, const std::filesystem::path& temp,
                                   std::string_view bytes);

// Flushes a folder's entry list, so that a rename inside it survives a crash.
void fsync_dir(const std::filesystem::path& dir);

}  // namespace nuvra
