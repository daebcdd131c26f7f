/*
 * Picks the base URL of the notice service and writes the page's content security policies around
 * it. An accepted loopback address in the environment variable wins over the built-in value, and
 * the choice is kept for the life of the process. Both policies pass that base through
 * with_notice, which adds its origin to connect-src so that the page may reach the service.
 */
#include "config/app_config.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#ifndef NUVRA_NOTICE_API_BASE
#define NUVRA_NOTICE_API_BASE ""
#endif

namespace nuvra::config {

std::string notice_base_from(std::string_view built_in, const char* address_variable) {
  // getenv gives null for an unset variable; a variable set to nothing is treated the same way,
  // without a message.
  if (!address_variable || !*address_variable) return std::string(built_in);
  std::string_view text(address_variable);
  constexpr std::string_view prefix = "127.0.0.1:";
  if (text.starts_with(prefix)) {
    std::string_view digits = text.substr(prefix.size());
    // The five-digit limit keeps atoi within the range of int: 99999 gets as far as the comparison
    // with 65535 and fails there, while 655350 already fails on its length.
    bool ok = !digits.empty() && digits.size() <= 5 &&
              std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (ok && std::atoi(std::string(digits).c_str()) <= 65535) return fmt::format("http://{}", text);
  }
  std::fprintf(stderr, "[Nuvra] Ignoring %s=%s: only 127.0.0.1:PORT is accepted\n", kNoticeAddressVariable,
               address_variable);
  return std::string(built_in);
}

std::string notice_api_base() {
  // Set on the first call, so a later change to the environment has no effect.
  static const std::string base = notice_base_from(NUVRA_NOTICE_API_BASE, std::getenv(kNoticeAddressVariable));
  return base;
}

namespace {
// The origin (scheme://host[:port]) of the notice service, or empty.
std::string notice_origin(const std::string& base) {
  auto scheme_end = base.find("://");
  if (scheme_end == std::string::npos) return {};
  // With "https" the marker is at 5 and this search starts at 8, past the marker's own slashes,
  // which would match first. With no later slash the result is npos, and substr keeps the whole
  // text.
  auto path = base.find('/', scheme_end + 3);
  return base.substr(0, path);
}
std::string with_notice(std::string s, const std::string& base) {
  if (auto o = notice_origin(base); !o.empty()) s += " " + o;
  return s;
}
}  // namespace

std::string content_security_policy(std::string_view style_nonce) {
  return content_security_policy(style_nonce, notice_api_base());
}

std::string content_security_policy(std::string_view style_nonce, const std::string& notice_base) {
  std::string style = "'self'";
  if (!style_nonce.empty()) style += fmt::format(" 'nonce-{}'", style_nonce);
  // 'wasm-unsafe-eval' lets the page instantiate its WebP encoder (WebAssembly);
  // it does not allow eval or inline script.
  return fmt::format(
      "default-src 'self' 'wasm-unsafe-eval' ipc: {0}; img-src 'self' asset: data: blob: https:; style-src {1}; "
      "style-src-attr 'unsafe-inline'; font-src 'self' data:; connect-src {2}; object-src 'none'; "
      "base-uri 'self'; form-action 'none'; frame-ancestors 'none';",
      kIpcOrigin, style, with_notice(fmt::format("'self' ipc: blob: {}", kIpcOrigin), notice_base));
}

std::string development_content_security_policy(std::string_view dev) {
  std::string ws(dev);
  // Web sockets need a source of their own in connect-src. Just the four letters of "http" are
  // replaced, so host and port stay as they are.
  if (ws.starts_with("http://")) ws.replace(0, 4, "ws");
  return fmt::format(
      "default-src 'self' 'wasm-unsafe-eval' ipc: {0} {1}; img-src 'self' asset: data: blob: https:; style-src 'self' 'unsafe-inline'; "
      "font-src 'self' data:; connect-src {2}; object-src 'none'; base-uri 'self'; form-action 'none';",
      kIpcOrigin, dev, with_notice(fmt::format("'self' ipc: blob: {} {} {} http://127.0.0.1:8787", kIpcOrigin, dev, ws), notice_api_base()));
}

}  // namespace nuvra::config
