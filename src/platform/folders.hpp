#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/app_handle.hpp"

namespace nuvra::platform {

// The per-user folders of the application, named after its identifier.
AppPaths application_paths();

// The user's home folder ($HOME, else the password database).
std::filesystem::path home_folder();

enum class KnownFolder { Pictures, Downloads, Desktop, Documents };
// The user's special folder from user-dirs.dirs; nullopt when it cannot be resolved.
std::optional<std::filesystem::path> known_folder(KnownFolder which);

}  // namespace nuvra::platform
