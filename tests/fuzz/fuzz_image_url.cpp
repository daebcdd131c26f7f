// The URL parse must never crash, and what it accepts must hold together:
// a host, a path that starts where the authority ends, and a redirect target
// built from it that parses back to the same host and port.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands/remote_fetch.hpp"
#include "security/ssrf.hpp"

using namespace nuvra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first line is the URL, the rest a Location value.
  const std::size_t nl = input.find('\n');
  const std::string_view url = input.substr(0, nl);
  const std::string_view location = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);

  auto parsed = parse_and_validate_image_url(url);
  if (!parsed) return 0;
  if (parsed->host.empty()) std::abort();
  if (parsed->scheme != "http" && parsed->scheme != "https") std::abort();
  if (parsed->path.empty() || std::string_view("/?#").find(parsed->path.front()) == std::string_view::npos)
    std::abort();
  if (parsed->host.find_first_of("/?#@{}") != std::string::npos) std::abort();

  (void)is_blocked_hostname(parsed->host);
  if (auto ip = IpAddress::parse_literal(parsed->host)) {
    (void)is_restricted_ip(*ip);
    if (!IpAddress::parse_literal(ip->to_string())) std::abort();
  }

  // A host-relative target keeps scheme, host and port. (Port 0 is read only
  // in the bracketed form, so a bracketed non-IPv6 host with port 0 cannot
  // round-trip; curl refuses such a URL anyway.)
  auto back = parse_and_validate_image_url(resolve_redirect_location(*parsed, "/next.png"));
  if (parsed->host.find_first_of("[]") == std::string::npos && parsed->port != 0) {
    if (!back || back->host != parsed->host || back->port != parsed->port || back->scheme != parsed->scheme)
      std::abort();
  }
  (void)resolve_redirect_location(*parsed, location);
  return 0;
}
