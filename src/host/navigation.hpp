#pragma once
#include <string_view>

namespace nuvra {

// The host's navigation rule: the command channel, the asset scheme and the
// internal scheme pass with any host; http(s) only at the internal host name.
bool navigation_guard_allows(std::string_view scheme, std::string_view host);

// The same rule for a whole URL text; a text that does not parse is refused.
bool navigation_guard_allows_url(std::string_view url);

}  // namespace nuvra
