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
  return p;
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
  const char* path = g_get_user_special_dir(d);
  if (!path || !*path) return std::nullopt;
  return std::filesystem::path(path);
}

}  // namespace nuvra::platform
