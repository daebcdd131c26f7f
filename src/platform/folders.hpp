#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/app_handle.hpp"

namespace nuvra::platform {

// The per-user folders of the application, named after its identifier.
AppPaths application_paths();

// Where a program finds its resource folders ("resources/cli",
// "resources/extension"). Installed under a prefix (program in <prefix>/bin)
// they are in <prefix>/share/nuvra; otherwise beside the program. Only a
// program run from the build folder it was built in uses its source tree.
struct ResourceRoots {
  std::filesystem::path resource_dir;
  std::filesystem::path source_dir;
};
ResourceRoots resource_roots_for(const std::filesystem::path& program, const std::filesystem::path& build_dir,
                                 const std::filesystem::path& source_dir);

// The user's home folder ($HOME, else the password database).
std::filesystem::path home_folder();

enum class KnownFolder { Pictures, Downloads, Desktop, Documents };
// The user's special folder from user-dirs.dirs; nullopt when it cannot be resolved.
std::optional<std::filesystem::path> known_folder(KnownFolder which);

}  // namespace nuvra::platform
