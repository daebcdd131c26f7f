#pragma once
// The installed font families for the page's font menu.
#include "lib/dispatch.hpp"

namespace nuvra {

// Runs on the main thread: a listing from fontconfig's cache takes milliseconds.
Result<json> list_system_fonts_body(DecodedArgs& args, const AppHandle& app);

void register_font_commands(CommandRegistry& registry);

}  // namespace nuvra
