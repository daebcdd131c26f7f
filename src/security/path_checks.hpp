#pragma once
// Checks applied to every file path the page hands the host: where an import
// may read from and where an export may write to.
#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/app_error.hpp"
#include "core/app_handle.hpp"

namespace nuvra {

// The file extensions an export may be written with (lower case, no dot).
inline constexpr std::array<std::string_view, 10> kAllowedExportExtensions = {
    "png", "jpg", "jpeg", "webp", "gif", "svg", "json", "pdf", "webm", "mp4"};

// A file the user picked for import: must exist, be a regular file and lie
// inside one of the folders imports may come from. Returns the canonical path.
Result<std::filesystem::path> validate_import_source_path(const AppHandle& app, std::string_view path);

// A file an export will be written to: absolute, no parent references, an
// allowed extension, an existing parent folder, and not a folder or link.
// Returns the normalized target path.
Result<std::filesystem::path> validate_export_target_path(std::string_view path,
                                                          std::span<const std::string_view> allowed);

// Succeeds when `candidate` (after resolving links) lies inside `root`.
// Returns the canonical candidate.
Result<std::filesystem::path> ensure_path_within_root(const std::filesystem::path& root,
                                                      const std::filesystem::path& candidate);

AppError make_error_no_parent_dir();
AppError make_error_parent_dir_must_exist();
AppError make_error_no_file_name();

}  // namespace nuvra
