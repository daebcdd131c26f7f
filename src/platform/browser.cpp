/*
 * Checks that a link is an https URL with a host, then asks GLib to launch the default handler for
 * it. A refused link is reported to the caller, while a failed launch shows up only in the log,
 * because it is known after open_in_browser has returned.
 */
#include "platform/browser.hpp"

#include <gio/gio.h>
#include <spdlog/spdlog.h>

namespace nuvra::platform {

bool is_browser_url(std::string_view url) {
  std::string text(url);
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  bool ok = scheme && g_ascii_strcasecmp(scheme, "https") == 0 && host && *host;
  g_uri_unref(uri);
  return ok;
}

std::expected<void, std::string> open_in_browser(std::string_view url) {
  if (!is_browser_url(url)) return std::unexpected(std::string("only https links open in the browser"));
  std::string text(url);
  // Asynchronous: a browser that takes long to start never holds up the window.
  g_app_info_launch_default_for_uri_async(
      text.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        // The callback owns this copy of the URL and deletes it on success and failure alike.
        auto* owned = static_cast<std::string*>(data);
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
          spdlog::warn("Could not open {} in the browser: {}", *owned, error ? error->message : "unknown error");
          if (error) g_error_free(error);
        }
        delete owned;
      },
      new std::string(text));
  return {};
}

}  // namespace nuvra::platform
