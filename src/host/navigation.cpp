/*
 * Decides whether a URL may be opened: the whole-URL form splits the text and passes scheme and
 * host to the other, which compares them in lower case, so "HTTPS" counts as "https".
 */
#include "host/navigation.hpp"

#include <glib.h>

#include <algorithm>
#include <string>

#include "config/app_config.hpp"

namespace nuvra {

namespace {
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
  return out;
}
}  // namespace

bool navigation_guard_allows(std::string_view scheme_in, std::string_view host_in) {
  const std::string scheme = lower(scheme_in);
  if (scheme == "ipc" || scheme == config::kAssetScheme || scheme == config::kInternalScheme) return true;
  if (scheme == "http" || scheme == "https") return lower(host_in) == config::kInternalHost;
  return false;
}

bool navigation_guard_allows_url(std::string_view url) {
  std::string text(url);
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NON_DNS, nullptr);
  if (!uri) return false;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  // A URL can parse without a host, which GLib gives as null. Both pointers belong to uri, so the
  // check must finish before the unref.
  bool ok = navigation_guard_allows(scheme ? scheme : "", host ? host : "");
  g_uri_unref(uri);
  return ok;
}

}  // namespace nuvra
