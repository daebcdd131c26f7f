#pragma once
// The address guard in front of the remote image fetch: a strict URL parse,
// refused host names, refused address ranges, and the one address the
// download is pinned to.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"

namespace nuvra {

struct ParsedImageUrl {
  std::string scheme;  // lower case: "http" or "https"
  std::string host;    // as written; a bracketed IPv6 literal without its brackets
  uint16_t port = 0;   // as written, else 443 for https and 80 otherwise
  std::string path;    // from the first '/', '?' or '#' after the authority; "/" when none
  bool operator==(const ParsedImageUrl&) const = default;
};

struct IpAddress {
  bool v6 = false;
  std::array<uint8_t, 16> bytes{};  // an IPv4 address uses the first four

  static IpAddress from_v4(std::array<uint8_t, 4> b);
  static IpAddress from_v6(const std::array<uint8_t, 16>& b);
  // Only the standard textual forms: four dotted decimal octets without
  // leading zeros, or IPv6 notation without brackets or zone.
  static std::optional<IpAddress> parse_literal(std::string_view text);
  std::array<uint8_t, 4> v4_bytes() const { return {bytes[0], bytes[1], bytes[2], bytes[3]}; }
  std::string to_string() const;  // standard text form, IPv6 without brackets
  bool operator==(const IpAddress&) const = default;
};

Result<ParsedImageUrl> parse_and_validate_image_url(std::string_view url);
bool scheme_is_https(std::string_view scheme);
bool is_blocked_hostname(std::string_view host);
bool is_restricted_ipv4(std::array<uint8_t, 4> addr);
bool is_restricted_ip(const IpAddress& addr);

// Every address of (host, port) in the resolver's order; nullopt when the
// lookup fails.
using HostResolver = std::function<std::optional<std::vector<IpAddress>>(const std::string& host, uint16_t port)>;

// The system resolver (getaddrinfo).
std::optional<std::vector<IpAddress>> system_resolve_host(const std::string& host, uint16_t port);

// Replaces the resolver used by resolve_and_check_host (tests map names to
// chosen addresses this way) and returns the previous one; an empty function
// restores the system resolver.
HostResolver set_host_resolver(HostResolver resolver);

// The one address to connect to, or the guard's refusal.
Result<IpAddress> resolve_and_check_host(std::string_view host, uint16_t port);

}  // namespace nuvra
