#include "host/event_script.hpp"

#include <nlohmann/json.hpp>

namespace nuvra {

using json = nlohmann::json;

std::string json_text_dispatch_script(std::string_view event, std::string_view json_text) {
  static constexpr std::string_view head = "window.__NUVRA_HOST__ && window.__NUVRA_HOST__.__dispatch(";
  std::string script;
  script.reserve(head.size() + event.size() + json_text.size() + json_text.size() / 16 + 32);
  script += head;
  script += json(std::string(event)).dump(-1, ' ', false, json::error_handler_t::replace);
  script += ", \"";
  // Valid JSON holds control characters only as blanks between tokens, and
  // U+2028 and U+2029 are allowed in string literals: quotes, backslashes
  // and those blanks are all that needs escaping.
  std::size_t run = 0;
  for (std::size_t i = 0; i < json_text.size(); ++i) {
    const char c = json_text[i];
    const char* escaped = nullptr;
    switch (c) {
      case '"': escaped = "\\\""; break;
      case '\\': escaped = "\\\\"; break;
      case '\n': escaped = "\\n"; break;
      case '\r': escaped = "\\r"; break;
      case '\t': escaped = "\\t"; break;
      default: continue;
    }
    script.append(json_text.data() + run, i - run);
    script += escaped;
    run = i + 1;
  }
  script.append(json_text.data() + run, json_text.size() - run);
  script += "\");";
  return script;
}

}  // namespace nuvra
