#pragma once
#include <string>
#include <vector>

#include "core/app_error.hpp"

namespace nuvra::platform {

// The family of every installed font as fontconfig knows it: each font's
// primary family name (its first family value), sorted by bytes, each name
// once. Picks up fonts installed since the last call.
Result<std::vector<std::string>> list_font_families();

}  // namespace nuvra::platform
