#pragma once
// The one capability of the main window, resolved into the list of command keys
// the page may call, and the check that runs before every call.
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace nuvra::config {

struct AllowedCommand {
  std::string window;  // window label
  std::string key;     // "plugin:NAME|COMMAND" or a bare application command
};

// 97 plug-in commands and the 22 application commands, all for "main".
const std::vector<AllowedCommand>& resolved_allow_list();

// Plug-ins whose commands the program carries (granted or not).
bool is_known_plugin(std::string_view plugin);

enum class AclDecision { Allowed, Refused, Unknown };

// Unknown: the key names no command of the program (answered as not found).
AclDecision check_command(std::string_view window_label, std::string_view key);

}  // namespace nuvra::config
