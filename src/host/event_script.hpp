#pragma once
#include <string>
#include <string_view>

namespace nuvra {

// The script that hands one event to the page's listeners when the payload is
// already JSON text: the text goes in as a string literal and the page parses
// it as JSON, so no member (not even "__proto__") is read as script, and a
// large payload is not written out again from a parsed tree.
std::string json_text_dispatch_script(std::string_view event, std::string_view json_text);

}  // namespace nuvra
