/*
 * Checks how the notice service's base address is chosen, how that address enters the content
 * security policy, and which links may go to the system browser. The tests call the functions
 * directly and compare returned values, with no server or browser needed.
 */
#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "platform/browser.hpp"

using namespace nuvra;

TEST(NoticeBase, TheTestAddressOnlyMovesItToThisMachine) {
  const struct {
    const char* built_in;
    const char* variable;
    const char* base;
  } cases[] = {
      {"", nullptr, ""},
      {"", "", ""},
      {"https://notices.example.com/v1", nullptr, "https://notices.example.com/v1"},
      {"", "127.0.0.1:8123", "http://127.0.0.1:8123"},
      {"https://notices.example.com", "127.0.0.1:8123", "http://127.0.0.1:8123"},
      {"https://notices.example.com", "evil.example:80", "https://notices.example.com"},
      {"", "127.0.0.1:99999", ""},
      {"", "127.0.0.1:80/path", ""},
      {"", "localhost:8123", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(config::notice_base_from(c.built_in, c.variable), c.base) << c.variable;
}

TEST(NoticeBase, ThePolicyNamesTheServiceOriginOnlyWhenThereIsOne) {
  const std::string off = config::content_security_policy("n", "");
  // The closing "; " is part of the match, so an extra source after the last one would fail it.
  EXPECT_NE(off.find("connect-src 'self' ipc: blob: http://ipc.localhost; "), std::string::npos) << off;

  const std::string on = config::content_security_policy("n", "https://notices.example.com:8443/api/v2");
  // The port belongs to the origin and stays; `/api/v2` is dropped.
  EXPECT_NE(on.find("connect-src 'self' ipc: blob: http://ipc.localhost https://notices.example.com:8443; "), std::string::npos)
      << on;
  EXPECT_EQ(on.find("/api/v2"), std::string::npos) << "the origin, without the path";
}

TEST(BrowserUrl, OnlyHttpsWithAHostIsHandedToTheBrowser) {
  const std::pair<const char*, bool> cases[] = {
      {"https://nuvra.example/download/1.3.0", true},
      {"HTTPS://Nuvra.Example/", true},
      {"http://nuvra.example/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"mailto:a@b.c", false},
      {"https:///no-host", false},
      {"nuvra.example/download", false},
      {"", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(platform::is_browser_url(url), ok) << url;
}

TEST(BrowserUrl, OtherSchemesAreRefusedBeforeAnythingIsLaunched) {
  auto r = platform::open_in_browser("file:///etc/passwd");
  ASSERT_FALSE(r);
  // The exact text tells a refused scheme from a failed launch.
  EXPECT_EQ(r.error(), "only https links open in the browser");
}
