/*
 * Registers a main-thread command that answers the platform's font families as a JSON array, in
 * the order given, or passes its error on.
 */
#include "commands/fonts.hpp"

#include "platform/fonts.hpp"

namespace nuvra {

Result<json> list_system_fonts_body(DecodedArgs&, const AppHandle&) {
  auto families = platform::list_font_families();
  if (!families) return fail(families.error());
  json out = json::array();
  for (auto& f : *families) out.push_back(std::move(f));
  return out;
}

void register_font_commands(CommandRegistry& registry) { registry.add_main("list_system_fonts", list_system_fonts_body); }

}  // namespace nuvra
