/*
 * Works out where the application keeps its data and finds its resources. The per-user folders
 * come from GLib with the application identifier appended, and the resource folders are derived
 * from the location of the running program.
 */
#include "platform/folders.hpp"

#include <glib.h>

#include "config/app_config.hpp"

namespace nuvra::platform {

AppPaths application_paths() {
  const std::string id(config::kIdentifier);
  AppPaths p;
  p.data_dir = std::filesystem::path(g_get_user_data_dir()) / id;
  p.cache_dir = std::filesystem::path(g_get_user_cache_dir()) / id;
  p.config_dir = std::filesystem::path(g_get_user_config_dir()) / id;
  p.log_dir = p.data_dir / "logs";
  p.home_dir = g_get_home_dir();
  std::error_code ec;
  // The link names the running executable. If it can't be read, resource_dir and source_dir keep
  // their initial values.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    ResourceRoots roots = resource_roots_for(program, NUVRA_BUILD_DIR, NUVRA_SOURCE_DIR);
    p.resource_dir = std::move(roots.resource_dir);
    p.source_dir = std::move(roots.source_dir);
  }
  return p;
}

// The order of the tests decides. A program in the build folder uses the source tree,
// /usr/bin/nuvra uses /usr/share/nuvra if that folder exists, and otherwise the program's own
// folder is taken.
ResourceRoots resource_roots_for(const std::filesystem::path& program, const std::filesystem::path& build_dir,
                                 const std::filesystem::path& source_dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path folder = program.parent_path();
  // equivalent() compares the folders on disk, so a symlinked path matches too. An error, such as
  // a missing build folder, counts as no match.
  if (fs::equivalent(folder, build_dir, ec) && !ec) return {{}, source_dir};
  const fs::path shared = folder.parent_path() / "share" / "nuvra";
  if (folder.filename() == "bin" && fs::is_directory(shared, ec)) return {shared, {}};
  return {folder, {}};
}

std::filesystem::path home_folder() { return g_get_home_dir(); }

std::optional<std::filesystem::path> known_folder(KnownFolder which) {
  GUserDirectory d = G_USER_DIRECTORY_PICTURES;
  switch (which) {
    case KnownFolder::Pictures: d = G_USER_DIRECTORY_PICTURES; break;
    case KnownFolder::Downloads: d = G_USER_DIRECTORY_DOWNLOAD; break;
    case KnownFolder::Desktop: d = G_USER_DIRECTORY_DESKTOP; break;
    case KnownFolder::Documents: d = G_USER_DIRECTORY_DOCUMENTS; break;
  }
  // GLib owns this string, so it is copied into a path and not freed. It is null when the desktop
  // has no such folder set.
  const char* path = g_get_user_special_dir(d);
  if (!path || !*path) return std::nullopt;
  return std::filesystem::path(path);
}

}  // namespace nuvra::platform
