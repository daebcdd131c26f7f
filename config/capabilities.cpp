/*
 * Answers whether a window may call a command, by looking up the exact pair of window label and
 * command key. The pairs come from the plug-in grants and from the application's command table,
 * joined into one list. check_command first asks whether the key belongs to the program at all,
 * and after that whether the pair is on the list. The lists are built on first use and do not
 * change afterwards.
 */
#include "config/capabilities.hpp"

#include <algorithm>
#include <array>

#include "lib/command_table.hpp"

namespace nuvra::config {

namespace {

// Command names here are bare; resolved_allow_list adds the plug-in prefix. The views point at
// string literals, which live as long as the program.
struct PluginGrant {
  std::string_view plugin;
  std::vector<std::string_view> commands;
};

// The core default sets, the dialog's open and save, and the window-state defaults.
const std::vector<PluginGrant>& plugin_grants() {
  static const std::vector<PluginGrant> grants = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
        "version", "host_version"}},
      {"dialog", {"open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu", {"append",        "create_default",  "get",
                "insert",        "is_checked",      "is_enabled",
                "items",         "new",             "popup",
                "prepend",       "remove",          "remove_at",
                "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked",
                "set_enabled",   "set_icon",        "set_text",
                "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window-state", {"filename", "restore_state", "save_window_state"}},
      {"window", {"activity_name",   "available_monitors", "current_monitor", "cursor_position",
                  "get_all_windows", "inner_position",     "inner_size",      "internal_toggle_maximize",
                  "is_always_on_top", "is_closable",       "is_decorated",    "is_enabled",
                  "is_focused",      "is_fullscreen",      "is_maximizable",  "is_maximized",
                  "is_minimizable",  "is_minimized",       "is_resizable",    "is_visible",
                  "monitor_from_point", "outer_position",  "outer_size",      "primary_monitor",
                  "scale_factor",    "scene_identifier",   "theme",           "title"}},
  };
  return grants;
}

// A plug-in with grants must be named here too, or check_command answers Unknown before it looks
// at the grants. "log" is here without any grant, so its commands come out as Refused. Keep the
// array size equal to the number of names: a spare slot would hold an empty name and match an
// empty plug-in name.
constexpr std::array<std::string_view, 12> kKnownPlugins = {
    "app", "dialog", "event", "image", "menu", "path", "resources", "tray", "webview", "window-state", "window", "log"};

}  // namespace

const std::vector<AllowedCommand>& resolved_allow_list() {
  static const std::vector<AllowedCommand> list = [] {
    std::vector<AllowedCommand> out;
    // Joins each pair into the form the page sends, such as "plugin:dialog|open".
    for (const auto& g : plugin_grants())
      for (auto c : g.commands)
        out.push_back({"main", "plugin:" + std::string(g.plugin) + "|" + std::string(c)});
    // Every row of the command table is granted to "main", so a command added there can be called
    // by the page with no further step here.
    for (const auto& c : command_table()) out.push_back({"main", std::string(c.name)});
    return out;
  }();
  return list;
}

bool is_known_plugin(std::string_view plugin) {
  return std::find(kKnownPlugins.begin(), kKnownPlugins.end(), plugin) != kKnownPlugins.end();
}

AclDecision check_command(std::string_view window_label, std::string_view key) {
  bool known;
  if (key.starts_with("plugin:")) {
    // In "plugin:dialog|open" the bar is at 13, so the name is the 6 characters from 7, the length
    // of "plugin:". A key without a bar is unknown. The command after the bar is not looked at
    // here: a wrong one under a known plug-in ends as Refused.
    auto bar = key.find('|');
    known = bar != std::string_view::npos && is_known_plugin(key.substr(7, bar - 7));
  } else {
    known = find_command(key) != nullptr;
  }
  // Decided before the window label is used, so an unknown key gets the same answer in every
  // window.
  if (!known) return AclDecision::Unknown;
  // A sorted copy of the list, so that a call costs a tree search and not a walk through all
  // entries.
  static const std::set<std::pair<std::string, std::string>, std::less<>> allowed = [] {
    std::set<std::pair<std::string, std::string>, std::less<>> s;
    for (const auto& a : resolved_allow_list()) s.emplace(a.window, a.key);
    return s;
  }();
  return allowed.contains(std::pair<std::string, std::string>(window_label, key)) ? AclDecision::Allowed
                                                                                   : AclDecision::Refused;
}

}  // namespace nuvra::config
