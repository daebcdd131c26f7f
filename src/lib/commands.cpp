#include "assets/commands.hpp"
#include "assets/picture_copy.hpp"
#include "commands/board_commands.hpp"
#include "commands/cli_provisioning.hpp"
#include "commands/fonts.hpp"
#include "export/commands.hpp"
#include "lib/dispatch.hpp"
#include "platform/browser.hpp"

namespace nuvra {

namespace {

// The theme is decoded and dropped: this platform has no dock icon to swap, and
// the window icon is set once at start.
Result<json> set_dock_icon(DecodedArgs&, const AppHandle&) { return json(nullptr); }

// Links of the page that lead outside it (a notice's download) open in the
// user's browser; the web view itself never leaves the app's page.
Result<json> open_external_url(DecodedArgs& args, const AppHandle&) {
  auto opened = platform::open_in_browser(args.str("url"));
  if (!opened) return std::unexpected(AppError::security(opened.error()));
  return json(nullptr);
}

}  // namespace

CommandRegistry build_command_registry() {
  CommandRegistry r;
  r.add_main("set_dock_icon", set_dock_icon);
  r.add_main("open_external_url", open_external_url);
  register_board_commands(r);
  register_guard_commands(r);
  register_picture_commands(r);
  register_export_commands(r);
  register_cli_commands(r);
  register_font_commands(r);
  return r;
}

}  // namespace nuvra
