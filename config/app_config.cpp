#include "config/app_config.hpp"

#include <fmt/format.h>

#ifndef NUVRA_NOTICE_API_BASE
#define NUVRA_NOTICE_API_BASE ""
#endif

namespace nuvra::config {

std::string_view notice_api_base() { return NUVRA_NOTICE_API_BASE; }

namespace {
// The origin (scheme://host[:port]) of the notice service, or empty.
std::string notice_origin() {
  std::string_view base = notice_api_base();
  auto scheme_end = base.find("://");
  if (scheme_end == std::string_view::npos) return {};
  auto path = base.find('/', scheme_end + 3);
  return std::string(base.substr(0, path));
}
std::string with_notice(std::string s) {
  if (auto o = notice_origin(); !o.empty()) s += " " + o;
  return s;
}
}  // namespace

std::string content_security_policy(std::string_view style_nonce) {
  std::string style = "'self'";
  if (!style_nonce.empty()) style += fmt::format(" 'nonce-{}'", style_nonce);
  return fmt::format(
      "default-src 'self' ipc: {0}; img-src 'self' asset: data: blob: https:; style-src {1}; "
      "style-src-attr 'unsafe-inline'; font-src 'self' data:; connect-src {2}; object-src 'none'; "
      "base-uri 'self'; form-action 'none'; frame-ancestors 'none';",
      kIpcOrigin, style, with_notice(fmt::format("'self' ipc: {} blob:", kIpcOrigin)));
}

std::string development_content_security_policy(std::string_view dev) {
  std::string ws(dev);
  if (ws.starts_with("http://")) ws.replace(0, 4, "ws");
  return fmt::format(
      "default-src 'self' ipc: {0} {1}; img-src 'self' asset: data: blob: https:; style-src 'self' 'unsafe-inline'; "
      "font-src 'self' data:; connect-src {2}; object-src 'none'; base-uri 'self'; form-action 'none';",
      kIpcOrigin, dev, with_notice(fmt::format("'self' ipc: {} blob: {} {} http://127.0.0.1:8787", kIpcOrigin, dev, ws)));
}

}  // namespace nuvra::config
