/*
 * Vets a remote image URL and settles the address to connect to. parse_and_validate_image_url()
 * splits the text into scheme, host, port and path; resolve_and_check_host() takes a host and port
 * and tests the name, then a literal address, then the addresses a lookup returns. Parsing does
 * not judge where the host leads, so both steps are needed. The resolver behind the lookup is
 * process-wide, replaceable state guarded by a mutex.
 */
#include "security/ssrf.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <mutex>

#include "security/text_scan.hpp"

namespace nuvra {

namespace {

constexpr std::string_view kRestrictedHost = "Private, local, or restricted image hosts are not permitted";

AppError invalid(std::string_view msg) { return AppError::validation(std::string(msg)); }

// A decimal port, optionally preceded by one '+', that fits 16 bits.
std::optional<uint32_t> parse_port_text(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // Testing after each digit keeps the value far from overflow however long the text is: "65536"
    // goes from 6553 to 65536 and is refused. Zero and leading zeros pass.
    if (value > 0xFFFF) return std::nullopt;
  }
  return value;
}

bool is_control_or_whitespace(char32_t cp) {
  return cp <= 0x20 || (cp >= 0x7F && cp <= 0x9F) || text::is_unicode_whitespace(cp);
}

}  // namespace

// The other twelve bytes stay zero, so the defaulted == sees equal IPv4 addresses as equal.
IpAddress IpAddress::from_v4(std::array<uint8_t, 4> b) {
  IpAddress a;
  a.v6 = false;
  std::memcpy(a.bytes.data(), b.data(), 4);
  return a;
}

IpAddress IpAddress::from_v6(const std::array<uint8_t, 16>& b) {
  IpAddress a;
  a.v6 = true;
  a.bytes = b;
  return a;
}

std::optional<IpAddress> IpAddress::parse_literal(std::string_view text) {
  // inet_pton reads exactly the standard forms: dotted quads without leading
  // zeros, and IPv6 notation without zone or brackets.
  if (text.size() > INET6_ADDRSTRLEN) return std::nullopt;
  std::string s(text);
  // c_str() would end at the NUL, and inet_pton would accept the part before it as the whole text.
  if (s.find('\0') != std::string::npos) return std::nullopt;
  std::array<uint8_t, 4> v4{};
  if (inet_pton(AF_INET, s.c_str(), v4.data()) == 1) return from_v4(v4);
  std::array<uint8_t, 16> v6{};
  if (inet_pton(AF_INET6, s.c_str(), v6.data()) == 1) return from_v6(v6);
  // Short forms such as "127.1" end up here; resolve_and_check_host() then treats them as names
  // and checks what the lookup returns.
  return std::nullopt;
}

std::string IpAddress::to_string() const {
  char buf[INET6_ADDRSTRLEN] = {};
  inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buf, sizeof buf);
  return buf;
}

bool scheme_is_https(std::string_view scheme) { return text::ascii_lower(scheme) == "https"; }

Result<ParsedImageUrl> parse_and_validate_image_url(std::string_view url) {
  if (!url.starts_with("http://") && !url.starts_with("https://"))
    return fail(invalid("Only HTTP(S) URLs are permitted"));

  for (std::size_t i = 0; i < url.size();) {
    auto c = text::decode_utf8_at(url, i);
    // Bytes that are not text cannot be judged, so they are refused like controls.
    if (!c || is_control_or_whitespace(c->cp)) return fail(invalid("URL contains control characters or whitespace"));
    i += c->len;
  }

  const std::size_t sep = url.find("://");
  ParsedImageUrl out;
  out.scheme = text::ascii_lower(url.substr(0, sep));
  const std::string_view rest = url.substr(sep + 3);
  const std::size_t auth_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, auth_end);
  out.path = auth_end == std::string_view::npos ? std::string("/") : std::string(rest.substr(auth_end));

  if (authority.empty()) return fail(invalid("Image URL has empty host authority"));
  if (authority.find('@') != std::string_view::npos)
    return fail(invalid("URLs containing userinfo credentials are not permitted"));
  constexpr std::string_view kGlob = "URLs containing globbing characters are not permitted";
  if (url.find_first_of("{}") != std::string_view::npos || out.path.find_first_of("[]") != std::string::npos)
    return fail(invalid(kGlob));

  const uint16_t default_port = scheme_is_https(out.scheme) ? 443 : 80;
  if (authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return fail(invalid("Mismatched IPv6 bracket in URL"));
    // For "[::1]:8080" close is 4: the host becomes "::1", the form parse_literal() reads, and the
    // port text starts at index 6.
    out.host = std::string(authority.substr(1, close - 1));
    out.port = default_port;
    if (close + 1 < authority.size() && authority[close + 1] == ':') {
      auto port = parse_port_text(authority.substr(close + 2));
      if (!port) return fail(invalid("Invalid port in IPv6 URL"));
      out.port = static_cast<uint16_t>(*port);
    }
  } else {
    if (authority.find_first_of("[]") != std::string_view::npos) return fail(invalid(kGlob));
    // The first colon splits, so an IPv6 address without brackets fails: "::1" leaves ":1" as port
    // text, which is no number.
    const std::size_t colon = authority.find(':');
    if (colon == std::string_view::npos) {
      out.host = std::string(authority);
      out.port = default_port;
    } else {
      out.host = std::string(authority.substr(0, colon));
      auto port = parse_port_text(authority.substr(colon + 1));
      if (!port) return fail(invalid("Invalid port number in URL"));
      if (*port == 0) return fail(invalid("Port 0 is invalid"));
      out.port = static_cast<uint16_t>(*port);
    }
  }
  if (out.host.empty()) return fail(invalid("Image URL hostname cannot be empty"));
  return out;
}

// "printer.local" is refused but "notlocal" is not, because each suffix starts with a dot. An
// empty name is not blocked here.
bool is_blocked_hostname(std::string_view host) {
  const std::string h = text::ascii_lower(text::trim_unicode_whitespace(host));
  if (h.empty()) return false;
  // Instance-metadata names documented by Google Cloud (two) and AWS; the
  // metadata addresses themselves fall in the refused link-local ranges.
  static constexpr std::string_view kExact[] = {"localhost", "metadata.google.internal", "metadata.goog",
                                                "instance-data.ec2.internal"};
  for (auto name : kExact)
    if (h == name) return true;
  static constexpr std::string_view kSuffixes[] = {".localhost", ".local", ".internal", ".arpa"};
  for (auto suffix : kSuffixes)
    if (h.ends_with(suffix)) return true;
  return false;
}

namespace {

// The network is in the form v4() builds, with the bits below the prefix zero; a stray low bit
// would keep the range from ever matching.
struct V4Range {
  uint32_t network;
  int prefix;
};

constexpr uint32_t v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  // Widened before the shift, because an octet of 128 or more moved up by 24 bits would not fit an
  // int.
  return (uint32_t{a} << 24) | (uint32_t{b} << 16) | (uint32_t{c} << 8) | d;
}

constexpr V4Range kRestrictedV4[] = {
    {v4(0, 0, 0, 0), 8},        // this network
    {v4(10, 0, 0, 0), 8},       // private
    {v4(100, 64, 0, 0), 10},    // shared address space
    {v4(127, 0, 0, 0), 8},      // loopback
    {v4(169, 254, 0, 0), 16},   // link-local
    {v4(172, 16, 0, 0), 12},    // private
    {v4(192, 0, 0, 0), 24},     // protocol assignments
    {v4(192, 0, 2, 0), 24},     // documentation
    {v4(192, 88, 99, 0), 24},   // 6to4 relay anycast
    {v4(192, 168, 0, 0), 16},   // private
    {v4(198, 18, 0, 0), 15},    // benchmarking
    {v4(198, 51, 100, 0), 24},  // documentation
    {v4(203, 0, 113, 0), 24},   // documentation
    {v4(224, 0, 0, 0), 4},      // multicast
    {v4(240, 0, 0, 0), 4},      // reserved, broadcast included
};

}  // namespace

bool is_restricted_ipv4(std::array<uint8_t, 4> addr) {
  const uint32_t a = v4(addr[0], addr[1], addr[2], addr[3]);
  for (const auto& r : kRestrictedV4) {
    const uint32_t mask = r.prefix == 0 ? 0 : ~uint32_t{0} << (32 - r.prefix);
    if ((a & mask) == r.network) return true;
  }
  return false;
}

// The forms that embed an IPv4 address are tested before the IPv6 ranges, since those ranges would
// not catch a private IPv4 address carried inside.
bool is_restricted_ip(const IpAddress& addr) {
  if (!addr.v6) return is_restricted_ipv4(addr.v4_bytes());

  const auto& b = addr.bytes;
  uint16_t s[8];
  for (int i = 0; i < 8; ++i) s[i] = static_cast<uint16_t>((b[2 * i] << 8) | b[2 * i + 1]);
  auto zero = [&](int from, int to) {
    for (int i = from; i <= to; ++i)
      if (s[i] != 0) return false;
    return true;
  };
  const std::array<uint8_t, 4> last32{b[12], b[13], b[14], b[15]};
  const bool unspecified = zero(0, 7);
  const bool loopback = zero(0, 6) && s[7] == 1;

  // Addresses that carry an IPv4 address are judged by that address alone.
  if (zero(0, 4) && s[5] == 0xFFFF) return is_restricted_ipv4(last32);                   // mapped
  // The addresses :: and ::1 have this shape too and are left to their own test below.
  if (zero(0, 5) && !unspecified && !loopback) return is_restricted_ipv4(last32);        // compatible
  if (s[0] == 0x0064 && s[1] == 0xFF9B && zero(2, 5)) return is_restricted_ipv4(last32);  // NAT64
  if (s[0] == 0x2002) return is_restricted_ipv4({b[2], b[3], b[4], b[5]});               // 6to4

  if (loopback || unspecified) return true;
  if (b[0] == 0xFF) return true;                        // ff00::/8 multicast
  if (s[0] >= 0xFE80 && s[0] <= 0xFEBF) return true;    // fe80::/10 link-local
  // Dropping the lowest bit makes the first bytes 0xFC and 0xFD both match.
  if ((b[0] & 0xFE) == 0xFC) return true;               // fc00::/7 unique local
  if (s[0] == 0x2001 && s[1] == 0x0DB8) return true;    // 2001:db8::/32 documentation
  if (s[0] == 0x0100 && s[1] == 0) return true;         // 100::/32 discard prefix
  return false;
}

std::optional<std::vector<IpAddress>> system_resolve_host(const std::string& host, uint16_t port) {
  // A name with an embedded NUL would be looked up as a different, shorter name.
  if (host.find('\0') != std::string::npos) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type getaddrinfo can repeat an address for stream, datagram and raw sockets.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* res = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0) return std::nullopt;
  std::vector<IpAddress> out;
  for (addrinfo* ai = res; ai; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET) {
      const auto* sin = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
      std::array<uint8_t, 4> b;
      std::memcpy(b.data(), &sin->sin_addr, 4);
      out.push_back(IpAddress::from_v4(b));
    } else if (ai->ai_family == AF_INET6) {
      const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(ai->ai_addr);
      std::array<uint8_t, 16> b;
      std::memcpy(b.data(), &sin6->sin6_addr, 16);
      out.push_back(IpAddress::from_v6(b));
    }
  }
  freeaddrinfo(res);
  return out;
}

namespace {

std::mutex g_resolver_mu;
HostResolver g_resolver;  // empty: the system resolver

// Hands out a copy so that the lookup runs without the lock: a slow one does not hold up
// set_host_resolver(), and a replaced function lives until its call ends.
HostResolver current_resolver() {
  std::lock_guard lock(g_resolver_mu);
  return g_resolver;
}

}  // namespace

HostResolver set_host_resolver(HostResolver resolver) {
  std::lock_guard lock(g_resolver_mu);
  HostResolver previous = std::move(g_resolver);
  g_resolver = std::move(resolver);
  return previous;
}

Result<IpAddress> resolve_and_check_host(std::string_view host, uint16_t port) {
  if (is_blocked_hostname(host)) return fail(invalid(kRestrictedHost));

  if (auto literal = IpAddress::parse_literal(host)) {
    if (is_restricted_ip(*literal)) return fail(invalid(kRestrictedHost));
    return *literal;
  }

  const HostResolver resolver = current_resolver();
  const std::string name(host);
  auto addrs = resolver ? resolver(name, port) : system_resolve_host(name, port);
  if (!addrs) return fail(invalid("Unable to resolve image host"));
  if (addrs->empty()) return fail(invalid("Host resolved to no IP addresses"));
  for (const auto& a : *addrs)
    if (is_restricted_ip(a)) return fail(invalid(kRestrictedHost));
  // This address has passed the check; a second lookup of the name could give a different one.
  return addrs->front();
}

}  // namespace nuvra
