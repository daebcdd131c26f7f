/*
 * Turns window records into JSON text and back. Loading is forgiving record by record: a bad entry
 * is dropped and the others are kept, while a bad document gives an empty map. Saving writes the
 * ten members that loading requires, so the two functions must change together.
 */
#include "host/window_state.hpp"

#include <nlohmann/json.hpp>

#include "core/fs_util.hpp"

namespace nuvra {

using nlohmann::json;

WindowStates load_window_states(const std::filesystem::path& file) {
  WindowStates out;
  auto text = read_file(file);
  if (!text) return out;
  // With exceptions turned off, malformed text gives a discarded value, which the is_object() test
  // below turns away.
  json doc = json::parse(*text, nullptr, false);
  if (!doc.is_object()) return out;
  for (auto& [label, rec] : doc.items()) {
    if (!rec.is_object()) continue;
    // at() throws on a missing member and get() on a wrong type, so one catch covers both and
    // costs only this record.
    try {
      WindowState s;
      s.width = rec.at("width").get<int>();
      s.height = rec.at("height").get<int>();
      s.x = rec.at("x").get<int>();
      s.y = rec.at("y").get<int>();
      s.prev_x = rec.at("prev_x").get<int>();
      s.prev_y = rec.at("prev_y").get<int>();
      s.maximized = rec.at("maximized").get<bool>();
      s.visible = rec.at("visible").get<bool>();
      s.decorated = rec.at("decorated").get<bool>();
      s.fullscreen = rec.at("fullscreen").get<bool>();
      if (s.width <= 0 || s.height <= 0) continue;
      out[label] = s;
    } catch (const json::exception&) {
      continue;
    }
  }
  return out;
}

Result<void> save_window_states(const std::filesystem::path& file, const WindowStates& states) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  for (const auto& [label, s] : states) {
    doc[label] = {{"width", s.width},         {"height", s.height},       {"x", s.x},
                  {"y", s.y},                 {"prev_x", s.prev_x},       {"prev_y", s.prev_y},
                  {"maximized", s.maximized}, {"visible", s.visible},     {"decorated", s.decorated},
                  {"fullscreen", s.fullscreen}};
  }
  return write_file_atomic(file, doc.dump());
}

}  // namespace nuvra
