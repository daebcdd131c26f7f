/*
 * Tests the checks that keep image downloads away from private and local hosts. A URL is split
 * into scheme, host, port and path; host names are matched against blocked names and suffixes;
 * addresses, whether written as literals or returned by a look-up, are held against restricted
 * ranges. The first tests cover these steps one by one, and the ResolveAndCheck tests run the host
 * checks together. Two of those replace the resolver for as long as their ScopedResolver lives,
 * while the last one needs the system's own.
 */
#include <gtest/gtest.h>

#include "guards_support.hpp"
#include "security/ssrf.hpp"

using namespace nuvra;

namespace {

// On a row with an error, the last three fields are not read.
struct UrlCase {
  const char* url;
  const char* error;  // nullptr: parses
  const char* host = "";
  uint16_t port = 0;
  const char* path = "";
};

}  // namespace

TEST(ImageUrlParse, AcceptsAndRefusesEachFormInCheckOrder) {
  const UrlCase cases[] = {
      {"https://example.com/a.png", nullptr, "example.com", 443, "/a.png"},
      {"http://example.com", nullptr, "example.com", 80, "/"},
      {"https://example.com?x=1", nullptr, "example.com", 443, "?x=1"},
      {"https://example.com#frag", nullptr, "example.com", 443, "#frag"},
      {"https://example.com/p@q.png", nullptr, "example.com", 443, "/p@q.png"},  // '@' only in the path
      {"https://example.com:+8443/x", nullptr, "example.com", 8443, "/x"},
      {"https://example.com:00443/x", nullptr, "example.com", 443, "/x"},
      {"https://[2001:4860::1]:8443/i.png", nullptr, "2001:4860::1", 8443, "/i.png"},
      {"https://[2001:4860::1]/i.png", nullptr, "2001:4860::1", 443, "/i.png"},
      {"https://[2001:4860::1]junk/i.png", nullptr, "2001:4860::1", 443, "/i.png"},  // text after ']' ignored
      {"https://[::1]:0/", nullptr, "::1", 0, "/"},  // port 0 passes in the bracketed form
      {"https://[]:443/", "Image URL hostname cannot be empty"},
      {"HTTPS://example.com/", "Only HTTP(S) URLs are permitted"},
      {"ftp://example.com/", "Only HTTP(S) URLs are permitted"},
      {"https:/example.com/", "Only HTTP(S) URLs are permitted"},
      {"https://exa mple.com/", "URL contains control characters or whitespace"},
      {"https://example.com/a\tb", "URL contains control characters or whitespace"},
      {"https://example.com/?q=\n", "URL contains control characters or whitespace"},
      {"https://example.com/\x7f", "URL contains control characters or whitespace"},
      {"https://example.com/\xc2\x85", "URL contains control characters or whitespace"},      // U+0085
      {"https://example.com/?q=\xc2\xa0", "URL contains control characters or whitespace"},  // no-break space
      {"https://example.com/\xe2\x80\xa8", "URL contains control characters or whitespace"},  // U+2028
      {"https://example.com/\xe3\x80\x80", "URL contains control characters or whitespace"},  // U+3000
      {"https://example.com/\xff", "URL contains control characters or whitespace"},          // not text
      {"https:///a.png", "Image URL has empty host authority"},
      {"https://?x", "Image URL has empty host authority"},
      {"https://user:pw@example.com/", "URLs containing userinfo credentials are not permitted"},
      {"https://@example.com/", "URLs containing userinfo credentials are not permitted"},
      {"https://example.com/{a,b}.png", "URLs containing globbing characters are not permitted"},
      {"https://ex{a}mple.com/", "URLs containing globbing characters are not permitted"},
      {"https://example.com/img[1-3].png", "URLs containing globbing characters are not permitted"},
      {"https://exa[mple.com/", "URLs containing globbing characters are not permitted"},
      {"https://example.com]/", "URLs containing globbing characters are not permitted"},
      {"https://[::1/", "Mismatched IPv6 bracket in URL"},
      {"https://[::1]:99999/", "Invalid port in IPv6 URL"},
      {"https://[::1]:/", "Invalid port in IPv6 URL"},
      {"https://[::1]:-1/", "Invalid port in IPv6 URL"},
      {"https://example.com:443:1/", "Invalid port number in URL"},
      {"https://example.com:65536/", "Invalid port number in URL"},
      {"https://example.com:/", "Invalid port number in URL"},
      {"https://example.com:++1/", "Invalid port number in URL"},
      {"https://:abc/", "Invalid port number in URL"},
      {"https://example.com:0/", "Port 0 is invalid"},
      {"https://:443/", "Image URL hostname cannot be empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = parse_and_validate_image_url(c.url);
    if (c.error) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), AppError::validation(c.error));
      EXPECT_EQ(r.error().to_string(), std::string("Asset validation error: ") + c.error);
    } else {
      ASSERT_TRUE(r.has_value()) << r.error().message;
      EXPECT_EQ(r->host, c.host);
      EXPECT_EQ(r->port, c.port);
      EXPECT_EQ(r->path, c.path);
    }
  }
  EXPECT_EQ(parse_and_validate_image_url("http://example.com/")->scheme, "http");
}

TEST(ImageUrlParse, SchemeIsHttpsIgnoresAsciiCase) {
  EXPECT_TRUE(scheme_is_https("https"));
  EXPECT_TRUE(scheme_is_https("HtTpS"));
  EXPECT_FALSE(scheme_is_https("http"));
  EXPECT_FALSE(scheme_is_https("https "));
}

TEST(BlockedHostnames, NamesAndSuffixes) {
  // Case and surrounding blanks are ignored. Suffixes count from the dot, so app.localhost is
  // blocked while localhostx, local and localhost.example.com are not. An empty name is not
  // blocked here; the URL parser has its own refusal for it.
  const std::pair<const char*, bool> cases[] = {
      {"localhost", true},
      {"LOCALHOST", true},
      {"  localhost\t", true},
      {"metadata.google.internal", true},
      {"metadata.goog", true},
      {"instance-data.ec2.internal", true},
      {"Metadata.Goog", true},
      {"app.localhost", true},
      {"printer.local", true},
      {"corp.internal", true},
      {"1.0.0.127.in-addr.arpa", true},
      {".local", true},
      {".arpa", true},
      {"localhost.example.com", false},
      {"localhostx", false},
      {"local", false},
      {"metadata.goog.example", false},
      {"example.com", false},
      {"", false},
      {"   ", false},
  };
  for (const auto& [host, blocked] : cases) EXPECT_EQ(is_blocked_hostname(host), blocked) << host;
}

TEST(RestrictedAddresses, EveryIpv4RangeAtItsEdges) {
  // Each range's first and last address is refused; the neighbours outside it are not.
  const std::tuple<const char*, const char*, const char*, const char*> ranges[] = {
      {"0.0.0.0", "0.255.255.255", nullptr, "1.0.0.0"},
      {"10.0.0.0", "10.255.255.255", "9.255.255.255", "11.0.0.0"},
      {"100.64.0.0", "100.127.255.255", "100.63.255.255", "100.128.0.0"},
      {"127.0.0.0", "127.255.255.255", "126.255.255.255", "128.0.0.0"},
      {"169.254.0.0", "169.254.255.255", "169.253.255.255", "169.255.0.0"},
      {"172.16.0.0", "172.31.255.255", "172.15.255.255", "172.32.0.0"},
      {"192.0.0.0", "192.0.0.255", "191.255.255.255", "192.0.1.0"},
      {"192.0.2.0", "192.0.2.255", "192.0.1.255", "192.0.3.0"},
      {"192.88.99.0", "192.88.99.255", "192.88.98.255", "192.88.100.0"},
      {"192.168.0.0", "192.168.255.255", "192.167.255.255", "192.169.0.0"},
      {"198.18.0.0", "198.19.255.255", "198.17.255.255", "198.20.0.0"},
      {"198.51.100.0", "198.51.100.255", "198.51.99.255", "198.51.101.0"},
      {"203.0.113.0", "203.0.113.255", "203.0.112.255", "203.0.114.0"},
      {"224.0.0.0", "239.255.255.255", "223.255.255.255", nullptr},
      {"240.0.0.0", "255.255.255.255", nullptr, nullptr},
  };
  for (const auto& [first, last, below, above] : ranges) {
    for (const char* in : {first, last}) EXPECT_TRUE(is_restricted_ip(*IpAddress::parse_literal(in))) << in;
    for (const char* out : {below, above})
      if (out) {
        EXPECT_FALSE(is_restricted_ip(*IpAddress::parse_literal(out))) << out;
      }
  }
  // The same rules through the function that takes the raw IPv4 bytes, with no IpAddress in
  // between.
  for (const char* a : {"127.0.0.1", "10.1.2.3", "100.64.0.1", "169.254.1.1", "172.31.255.255", "192.0.0.8",
                        "198.19.0.1", "224.0.0.1", "255.255.255.255"})
    EXPECT_TRUE(is_restricted_ipv4(IpAddress::parse_literal(a)->v4_bytes())) << a;
  for (const char* a : {"172.32.0.1", "100.128.0.1", "198.20.0.1", "8.8.8.8", "93.184.216.34"})
    EXPECT_FALSE(is_restricted_ipv4(IpAddress::parse_literal(a)->v4_bytes())) << a;
}

TEST(RestrictedAddresses, Ipv6TableAndEmbeddedIpv4) {
  const std::pair<const char*, bool> cases[] = {
      // Carried IPv4 addresses decide.
      {"::ffff:10.0.0.1", true},
      {"::ffff:8.8.8.8", false},
      {"::10.0.0.1", true},
      {"::8.8.8.8", false},
      {"::0.0.0.2", true},
      {"64:ff9b::7f00:1", true},
      {"64:ff9b::808:808", false},
      {"2002:c0a8:0101::", true},
      {"2002:ac20:0001::", false},
      {"2002:0808:0808::1", false},
      {"2002:7f00:0001:ffff::", true},
      // The IPv6 table.
      {"::", true},
      {"::1", true},
      {"ff02::1", true},
      {"ff00::", true},
      {"fe80::1", true},
      {"febf:ffff::1", true},
      {"fec0::1", false},
      {"fc00::1", true},
      {"fd00::1", true},
      {"fe00::1", false},
      {"2001:db8::1", true},
      {"2001:db8:ffff::1", true},
      {"2001:db9::1", false},
      {"100::1", true},
      {"100:0:ffff::1", true},
      {"100:1::1", false},
      {"2400::1", false},
      {"2606:4700::1111", false},
  };
  for (const auto& [text, restricted] : cases) {
    auto a = IpAddress::parse_literal(text);
    ASSERT_TRUE(a) << text;
    EXPECT_EQ(is_restricted_ip(*a), restricted) << text;
  }
}

TEST(IpLiterals, OnlyStandardFormsAreLiterals) {
  for (const char* s : {"1.2.3.4", "0.0.0.0", "::", "2001:db8::1", "::ffff:1.2.3.4"})
    EXPECT_TRUE(IpAddress::parse_literal(s)) << s;
  // Being no literal does not settle the matter: a text such as 127.1 goes on to the resolver as a
  // name, and the address that comes back is checked.
  for (const char* s : {"01.2.3.4", "1.2.3", "2130706433", "0x7f.0.0.1", "127.1", "fe80::1%eth0", "[::1]", "", "a.b"})
    EXPECT_FALSE(IpAddress::parse_literal(s)) << s;
  // The written form drops leading zeros and shortens the run of zero groups; the curl pins use
  // it.
  EXPECT_EQ(IpAddress::parse_literal("2606:2800:0220:0001:0000:0000:0000:0001")->to_string(), "2606:2800:220:1::1");
}

TEST(ResolveAndCheck, NamesLiteralsAndResolverAnswers) {
  guards_test::ScopedResolver scoped(guards_test::fixed_resolver());
  constexpr const char* kRestricted = "Private, local, or restricted image hosts are not permitted";
  // A row has either the address to pin or an error. A look-up that gives no addresses and one
  // that fails have different texts. Blocked names, literals and look-up answers share one text,
  // so the message does not tell which rule applied.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"public.test", "93.184.216.34", nullptr},  // the first answer is pinned
      {"v6.test", "2606:2800:220:1::1", nullptr},
      {"mixed.test", nullptr, kRestricted},  // one private address refuses the host
      {"private.test", nullptr, kRestricted},
      {"none.test", nullptr, "Host resolved to no IP addresses"},
      {"unknown.test", nullptr, "Unable to resolve image host"},
      {"LocalHost", nullptr, kRestricted},
      {"box.local", nullptr, kRestricted},
      {"8.8.4.4", "8.8.4.4", nullptr},  // literal: no look-up at all
      {"2400::1", "2400::1", nullptr},
      {"127.0.0.1", nullptr, kRestricted},
      {"::ffff:192.168.0.1", nullptr, kRestricted},
  };
  for (const auto& [host, want, error] : cases) {
    SCOPED_TRACE(host);
    auto r = resolve_and_check_host(host, 443);
    if (error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), AppError::validation(error));
    } else {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->to_string(), want);
    }
  }
}

TEST(ResolveAndCheck, ResolverSeesHostAndPortAndNotLiterals) {
  // Declared before the resolver whose lambda refers to it, so it is destroyed later.
  std::vector<std::pair<std::string, uint16_t>> seen;
  guards_test::ScopedResolver scoped([&](const std::string& h, uint16_t p) -> std::optional<std::vector<IpAddress>> {
    seen.emplace_back(h, p);
    return std::vector{*IpAddress::parse_literal("93.184.216.34")};
  });
  ASSERT_TRUE(resolve_and_check_host("Img.Example.com", 8443));
  ASSERT_TRUE(resolve_and_check_host("1.1.1.1", 8443));
  ASSERT_FALSE(resolve_and_check_host("localhost", 8443));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (std::pair<std::string, uint16_t>{"Img.Example.com", 8443}));
}

TEST(ResolveAndCheck, SystemResolverReadsNumericFormsAndTheyAreJudged) {
  // Forms that are not standard literals reach the system resolver, which
  // reads them as numbers; the address it makes of them is judged.
  for (const char* host : {"2130706433", "0x7f.1", "127.1", "017700000001", "10.1"}) {
    auto r = resolve_and_check_host(host, 443);
    ASSERT_FALSE(r) << host;
    EXPECT_EQ(r.error().message, "Private, local, or restricted image hosts are not permitted") << host;
  }
  auto r = system_resolve_host("134744072", 443);  // 8.8.8.8 as one number
  ASSERT_TRUE(r);
  ASSERT_FALSE(r->empty());
  EXPECT_EQ(r->front().to_string(), "8.8.8.8");
  EXPECT_FALSE(system_resolve_host(std::string("8.8.8.8\0.evil", 13), 443));
}
