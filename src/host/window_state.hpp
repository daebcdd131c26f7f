#pragma once
// The window-state file: one record per window label, restored at start and
// written when a window closes.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/app_error.hpp"

namespace nuvra {

struct WindowState {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  int prev_x = 0;
  int prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
  bool operator==(const WindowState&) const = default;
};

using WindowStates = std::map<std::string, WindowState>;

inline constexpr const char* kWindowStateFile = ".window-state.json";

// A missing, unreadable or malformed file yields no states: the window then
// opens with its configured defaults. Records with missing members are skipped.
WindowStates load_window_states(const std::filesystem::path& file);
Result<void> save_window_states(const std::filesystem::path& file, const WindowStates& states);

}  // namespace nuvra
