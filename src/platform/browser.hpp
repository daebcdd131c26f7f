#pragma once
// Opens a web address in the user's default browser, outside the app's web
// view (which only ever shows the app's own page).
#include <expected>
#include <string>
#include <string_view>

namespace nuvra::platform {

// True for an absolute https URL with a host name: the only links handed out.
bool is_browser_url(std::string_view url);

// Hands an https URL to the desktop's default handler and returns at once;
// the launch itself completes (or fails, logged) later on the main loop.
// Any other URL is refused with the reason.
std::expected<void, std::string> open_in_browser(std::string_view url);

}  // namespace nuvra::platform
