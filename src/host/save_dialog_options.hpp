#pragma once
// The options of the save dialog plug-in command, read from the page's
// argument object without a window, so that every shape can be tested.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "lib/command_table.hpp"

namespace nuvra {

struct SaveDialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct SaveDialogOptions {
  std::string title = "Save File";
  std::optional<std::string> default_path;
  std::vector<SaveDialogFilter> filters;
};

// ARGS is {"options": {...}} or the options themselves. A member of the wrong
// type is refused with "invalid args `options` for command `plugin:dialog|save`: ...".
std::expected<SaveDialogOptions, std::string> decode_save_dialog_options(const json& args);

}  // namespace nuvra
