#include "security/path_checks.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/folders.hpp"
#include "security/text_scan.hpp"

namespace nuvra {

namespace fs = std::filesystem;

namespace {

// realpath(3) with the failure kept as an errno value.
Result<fs::path> canonicalize(const fs::path& p) {
  char* resolved = ::realpath(p.c_str(), nullptr);
  if (!resolved) return fail(AppError::from_errno(errno));
  fs::path out(resolved);
  std::free(resolved);
  return out;
}

// System error text in the same form as every other I/O failure.
std::string system_text(const AppError& e) { return e.message; }

bool exists_following_links(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

bool has_parent_component(const fs::path& p) {
  return std::any_of(p.begin(), p.end(), [](const fs::path& c) { return c == ".."; });
}

bool has_network_or_device_prefix(std::string_view s) {
  return s.starts_with("\\\\") || s.starts_with("//") || s.starts_with("\\??\\");
}

AppError security(std::string m) { return AppError::security(std::move(m)); }

}  // namespace

namespace {

// xdg-user-dirs points a known folder that the user does not want at the home
// folder itself, and a hand-edited file can name anything above it. Such a
// folder (the home folder, one of its ancestors, or the root) would make every
// file of the user importable, keys and all, so it is no import root.
bool holds_the_whole_home(const fs::path& folder) {
  auto canonical = canonicalize(folder);
  if (!canonical) return false;  // the containment check refuses it anyway
  if (*canonical == canonical->root_path()) return true;
  auto home = canonicalize(platform::home_folder());
  if (!home) return false;
  return static_cast<bool>(ensure_path_within_root(*canonical, *home));
}

}  // namespace

AppError make_error_no_parent_dir() { return security("No parent dir"); }
AppError make_error_parent_dir_must_exist() { return security("Parent dir must exist"); }
AppError make_error_no_file_name() { return security("No file name"); }

Result<fs::path> ensure_path_within_root(const fs::path& root, const fs::path& target) {
  if (has_network_or_device_prefix(target.native())) return fail(security("Network and device paths are not permitted"));
  if (target.native().find('\0') != std::string::npos) return fail(security("File names cannot hold NUL"));
  if (has_parent_component(target)) return fail(security("Parent folder references are not permitted"));

  const fs::path candidate = target.is_absolute() ? target : root / target;
  auto canonical_root = canonicalize(root);
  if (!canonical_root) return fail(canonical_root.error());

  fs::path resolved;
  if (exists_following_links(candidate)) {
    auto c = canonicalize(candidate);
    if (!c) return fail(c.error());
    resolved = std::move(*c);
  } else if (candidate.has_parent_path() && exists_following_links(candidate.parent_path())) {
    auto parent = canonicalize(candidate.parent_path());
    if (!parent) return fail(parent.error());
    resolved = *parent / candidate.filename();
  } else {
    resolved = candidate;
  }

  // Component by component, so that "/home/u/Documents2" is not inside "/home/u/Documents".
  auto r = canonical_root->begin();
  auto c = resolved.begin();
  for (; r != canonical_root->end(); ++r, ++c) {
    if (c == resolved.end() || *r != *c) return fail(security("Path lies outside the permitted folder"));
  }
  return resolved;
}

Result<fs::path> validate_import_source_path(const AppHandle& app, std::string_view path) {
  (void)app;  // the known folders are the user's, looked up per call
  const std::string_view trimmed = text::trim_unicode_whitespace(path);
  if (trimmed.empty()) return fail(security("Source path cannot be empty"));
  const fs::path source{std::string(trimmed)};

  // A NUL cannot be part of a file name; the system would read a shorter path.
  if (trimmed.find('\0') != std::string_view::npos || !exists_following_links(source)) return fail(AppError::validation("Source file does not exist"));
  auto canonical = canonicalize(source);
  if (!canonical)
    return fail(AppError::validation("Failed to canonicalize source path: " + system_text(canonical.error())));

  using platform::KnownFolder;
  for (KnownFolder which : {KnownFolder::Pictures, KnownFolder::Downloads, KnownFolder::Desktop, KnownFolder::Documents}) {
    auto folder = platform::known_folder(which);
    if (!folder || holds_the_whole_home(*folder)) continue;
    if (auto inside = ensure_path_within_root(*folder, *canonical)) return *inside;
  }
  return fail(security("Imported file must be located within Pictures, Downloads, Desktop, or Documents"));
}

Result<fs::path> validate_export_target_path(std::string_view path, std::span<const std::string_view> allowed) {
  const std::string text = text::to_utf8_lossy(path);
  if ((text.size() >= 2 && (text.starts_with("\\\\") || text.starts_with("//"))) ||
      (text.size() >= 4 && text.starts_with("\\??\\")))
    return fail(security("UNC network and device namespace paths are prohibited"));

  // The path itself keeps its original bytes; only the checks read the text form.
  const fs::path target{std::string(path)};
  if (!target.is_absolute() || has_parent_component(target))
    return fail(security("Absolute path without '..' required"));

  std::string ext;
  if (target.has_extension()) {
    const std::string raw = target.extension().native().substr(1);
    if (text::is_valid_utf8(raw)) ext = text::ascii_lower(raw);
  }
  static constexpr std::string_view kDangerous[] = {"js",  "exe", "dll", "bat", "cmd", "ps1", "lnk", "vbs", "msi",
                                                    "scr", "com", "pif", "hta", "cpl", "jar", "vbe", "wsf", "wsh"};
  if (std::find(std::begin(kDangerous), std::end(kDangerous), ext) != std::end(kDangerous))
    return fail(security("Extension '." + ext + "' is dangerous and strictly prohibited"));
  if (ext.empty() || std::find(allowed.begin(), allowed.end(), ext) == allowed.end())
    return fail(security("Extension '." + ext + "' is not allowed"));

  if (!target.has_relative_path()) return fail(make_error_no_parent_dir());
  const fs::path parent = target.parent_path();
  if (parent.empty()) return fail(make_error_parent_dir_must_exist());
  auto canonical_parent = canonicalize(parent);
  if (!canonical_parent) return fail(make_error_parent_dir_must_exist());
  if (!target.has_filename()) return fail(make_error_no_file_name());

  // A NUL would end the name early when the file is opened, so that a name
  // like "x.exe\0.png" would pass the extension rules and write "x.exe".
  if (path.find('\0') != std::string_view::npos) return fail(security("Target must be a regular file path"));

  fs::path result = *canonical_parent / target.filename();
  struct stat st;
  // Anything but a plain file is refused: a folder or link, and also a FIFO or
  // device, whose write would block or reach something that is not a file.
  if (::lstat(result.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return fail(security("Target must be a regular file path"));
  return result;
}

}  // namespace nuvra
