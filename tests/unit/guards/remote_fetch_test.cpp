/*
 * Tests the download of a remote image through a curl child process, from reading curl's output to
 * the data URL that is returned. The parser and the redirect resolver are called directly. The
 * FetchTest cases run the whole fetch against scripted steps that give curl's output, error text
 * and exit code, with a fixed resolver in place of DNS. Steps are set before a fetch, which uses
 * one per request, and the recorded arguments and call counts then show what curl was asked to do
 * and how often.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>

#include "assets/base64.hpp"
#include "commands/remote_fetch.hpp"
#include "guards_support.hpp"

using namespace nuvra;
using guards_test::curl_args;
using guards_test::curl_invocations;
using guards_test::CurlStep;
using guards_test::set_curl_steps;

namespace {

std::string http(const std::string& status_line, const std::vector<std::string>& headers, const std::string& body) {
  std::string s = "HTTP/1.1 " + status_line + "\r\n";
  for (const auto& h : headers) s += h + "\r\n";
  return s + "\r\n" + body;
}

// The reason text stays "Found" even for 301; the number is what counts.
std::string redirect(const std::string& location, int code = 302) {
  return http(std::to_string(code) + " Found", {"Location: " + location, "Content-Length: 0"}, "");
}

std::string decoded_data_url(const std::string& url, const std::string& mime) {
  const std::string prefix = "data:" + mime + ";base64,";
  // The MIME type in the prefix is the one the fetcher chose. The message shows 40 characters,
  // since the URL can hold megabytes.
  EXPECT_TRUE(url.starts_with(prefix)) << url.substr(0, 40);
  auto bytes = base64_decode_strict(std::string_view(url).substr(prefix.size()));
  EXPECT_TRUE(bytes);
  return bytes.value_or("");
}

struct FetchTest : ::testing::Test {
  guards_test::ScopedResolver resolver{guards_test::fixed_resolver()};
};

}  // namespace

TEST(ParseCurlResponse, HeaderBlocksAndBodies) {
  struct Case {
    std::string output;
    const char* error;
    uint16_t status = 0;
    std::vector<std::pair<std::string, std::string>> headers = {};
    std::string body = "";
  };
  // The zero bytes need the explicit length of 14. The blank line at the end checks that the split
  // happens at the first one and the body keeps the rest.
  const std::string binary("\x89PNG\r\n\x1A\n\0\0\r\n\r\n", 14);
  // Header names come out in lower case, values are trimmed and split off at the first colon, and
  // a line without a colon is dropped. Blocks with status 100 are skipped, two in a row as well;
  // 103 is not, so it becomes the response and the block after it ends up in the body. A number
  // with a plus sign is read, while a minus sign or 70000, too large for 16 bits, makes the status
  // line invalid.
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\n  Content-TYPE :  image/png  \r\nNoColon\r\nLocation: /a:b\r\n\r\nBODY", nullptr, 200,
       {{"content-type", "image/png"}, {"location", "/a:b"}}, "BODY"},
      {"HTTP/1.1 200 OK\n\nlf-only", nullptr, 200, {}, "lf-only"},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nX: 1\r\n\r\nB", nullptr, 200, {{"x", "1"}}, "B"},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\n\r\nHTTP/2 204\r\n\r\n", nullptr, 204},
      {"HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", nullptr, 103, {{"link", "</a>"}},
       "HTTP/1.1 200 OK\r\n\r\n"},
      {"HTTP/1.1 +204 No Content\r\n\r\n", nullptr, 204},
      {"HTTP/1.1 200 OK\r\n\r\n" + binary, nullptr, 200, {}, binary},
      {"", "Empty response from image fetcher"},
      {"HTTP/1.1 200 OK\r\nX: y", "Malformed HTTP response: missing header delimiter"},
      {"HTTP/1.1 100 Continue\r\n\r\n", "Malformed HTTP response: missing header delimiter"},
      {"\r\n\r\nbody", "Empty HTTP status line"},
      {"HTTP/1.1 200 OK\r\nX: \xff\r\n\r\n", "Invalid HTTP headers (non-UTF8)"},
      {"HTTP/1.1 abc OK\r\n\r\n", "Invalid HTTP status line: HTTP/1.1 abc OK"},
      {"HTTP/1.1 70000 Big\r\n\r\n", "Invalid HTTP status line: HTTP/1.1 70000 Big"},
      {"HTTP/1.1\r\n\r\n", "Invalid HTTP status line: HTTP/1.1"},
      {"HTTP/1.1 -200 OK\r\n\r\n", "Invalid HTTP status line: HTTP/1.1 -200 OK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output.substr(0, 40));
    auto r = parse_curl_http_response(c.output);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), AppError::validation(c.error));
    } else {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->status, c.status);
      EXPECT_EQ(r->headers, c.headers);
      EXPECT_EQ(r->body, c.body);
    }
  }
}

TEST(RedirectLocation, ResolvedAgainstTheCurrentUrl) {
  const ParsedImageUrl img{"https", "img.test", 443, "/img/a.png"};
  const ParsedImageUrl query{"https", "img.test", 443, "/a/b?next=/x/y"};
  const ParsedImageUrl v6{"https", "2001:db8::1", 8443, "/"};
  const ParsedImageUrl bare{"https", "img.test", 443, "?q"};
  const std::tuple<const ParsedImageUrl*, const char*, const char*> cases[] = {
      {&img, "b.png", "https://img.test:443/img/b.png"},
      {&img, "?v=2", "https://img.test:443/img/?v=2"},
      {&img, "//cdn.test/x.png", "https://cdn.test/x.png"},
      {&img, "  /root.png \t", "https://img.test:443/root.png"},
      {&img, "", "https://img.test:443/img/"},
      {&img, "https://other.test/x.png", "https://other.test/x.png"},
      {&img, "http://other.test/x.png", "http://other.test/x.png"},
      {&img, "HTTPS://other.test/x", "https://img.test:443/img/HTTPS://other.test/x"},
      {&query, "c.png", "https://img.test:443/a/c.png"},  // the query is not part of the folder
      {&v6, "/x", "https://[2001:db8::1]:8443/x"},
      {&bare, "x.png", "https://img.test:443/x.png"},
  };
  for (const auto& [current, location, want] : cases) {
    EXPECT_EQ(resolve_redirect_location(*current, location), want) << location;
  }
  // The written form parses back to the same host and port.
  auto back = parse_and_validate_image_url(resolve_redirect_location(v6, "/x"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->host, "2001:db8::1");
  EXPECT_EQ(back->port, 8443);
}

TEST_F(FetchTest, ImageIsNamedByItsBytesAndTheAddressIsPinned) {
  const std::string png = guards_test::make_png(10, 10);
  // The header claims text/plain; the PNG signature in the body decides.
  set_curl_steps({{http("200 OK", {"Content-Type: text/plain"}, png)}});
  auto r = blocking_fetch_remote_image("https://public.test/pic.png");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(decoded_data_url(*r, "image/png"), png);
  // -q has to come first for curl to ignore its config file. curl follows no redirects itself, so
  // each new address passes the fetcher's own checks. -i puts the headers into the output for the
  // parser, and 10485760 is 10 * 1024 * 1024 bytes. --resolve ties the connection to the address
  // that was checked, so curl does no second look-up that could answer differently. The -- keeps
  // the URL from being read as an option.
  const std::vector<std::string> want = {
      "-q", "--globoff", "--fail", "--silent", "--show-error", "--proto", "=https", "--connect-timeout", "5",
      "--max-filesize", "10485760", "--max-redirs", "0", "-m", "15", "-i", "-o", "-",
      "--resolve", "public.test:443:93.184.216.34", "--resolve", "*:443:93.184.216.34",
      "--", "https://public.test/pic.png"};
  EXPECT_EQ(curl_args(1), want);
  EXPECT_EQ(curl_invocations(), 1);
}

TEST_F(FetchTest, PinForEachHostForm) {
  const std::string gif = guards_test::make_gif(2, 2);
  const std::tuple<const char*, std::vector<std::string>> cases[] = {
      {"https://8.8.8.8/x.gif", {}},
      {"https://[2400::1]:8443/x.gif", {}},
      {"https://v6.test:8443/x.gif", {"--resolve", "v6.test:8443:2606:2800:220:1::1", "--resolve",
                                      "*:8443:2606:2800:220:1::1"}},
      {"https://Public.Test/x.gif", {"--resolve", "Public.Test:443:93.184.216.34", "--resolve",
                                     "*:443:93.184.216.34"}},
  };
  for (const auto& [url, pin] : cases) {
    SCOPED_TRACE(url);
    set_curl_steps({{http("200 OK", {}, gif)}});
    auto r = blocking_fetch_remote_image(url);
    ASSERT_TRUE(r) << r.error().message;
    auto args = *curl_args(1);
    // The first 18 arguments are the same for each request; the pin, if there is one, and the URL
    // follow. An address in the URL needs no pin, having no name to look up.
    std::vector<std::string> tail(args.begin() + 18, args.end());
    std::vector<std::string> want = pin;
    want.push_back("--");
    want.push_back(url);
    EXPECT_EQ(tail, want);
  }
}

TEST_F(FetchTest, ThreeRedirectsAreFollowedAndEachIsCheckedAgain) {
  const std::string gif = guards_test::make_gif(3, 3);
  set_curl_steps({{redirect("b.png", 301)},
                  {redirect("//v6.test/c.png")},
                  {http("307 Temporary Redirect", {"location:   /d.png  "}, "")},
                  {http("200 OK", {"Content-Type: image/png"}, gif)}});
  auto r = blocking_fetch_remote_image("https://public.test/img/a.png");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(decoded_data_url(*r, "image/gif"), gif);
  // One request plus three redirects. Index 19 below is the value after the first --resolve, which
  // follows the 18 fixed arguments.
  ASSERT_EQ(curl_invocations(), 4);
  EXPECT_EQ(curl_args(2)->back(), "https://public.test:443/img/b.png");
  EXPECT_EQ(curl_args(3)->back(), "https://v6.test/c.png");
  EXPECT_EQ((*curl_args(3))[19], "v6.test:443:2606:2800:220:1::1");  // pinned anew
  EXPECT_EQ(curl_args(4)->back(), "https://v6.test:443/d.png");
}

TEST_F(FetchTest, RefusalsAndTheirMessages) {
  const std::string png = guards_test::make_png(4, 4);
  constexpr const char* kGuard = "Private, local, or restricted image hosts are not permitted";
  struct Case {
    const char* url;
    std::vector<CurlStep> steps;
    const char* error;
    int invocations;
  };
  // The last number tells how far the fetch got: 0 means it was refused before curl started, 1
  // that the first answer was the reason. A chain of four redirects stops at the fourth answer, so
  // its fifth step goes unused. Empty output with exit code 0 and a 204 without a body have
  // different texts, since the first has no status line at all. Error text from curl is trimmed,
  // and a blank one gives way to the general message.
  const Case cases[] = {
      {"http://public.test/x.png", {}, "Only HTTPS URLs are permitted (insecure or non-HTTPS schemes are restricted)", 0},
      {"HTTPS://public.test/x.png", {}, "Only HTTPS URLs are permitted (insecure or non-HTTPS schemes are restricted)", 0},
      {" https://public.test/x.png", {}, "Only HTTPS URLs are permitted (insecure or non-HTTPS schemes are restricted)", 0},
      {"https://public.test/x png", {}, "URL contains control characters or whitespace", 0},
      {"https://mixed.test/x.png", {}, kGuard, 0},
      {"https://localhost/x.png", {}, kGuard, 0},
      {"https://[::1]/x.png", {}, kGuard, 0},
      {"https://unknown.test/x.png", {}, "Unable to resolve image host", 0},
      {"https://public.test/a", {{redirect("http://public.test/b")}}, "Redirect to insecure or non-HTTPS scheme is restricted", 1},
      {"https://public.test/a", {{redirect("https://private.test/b")}}, kGuard, 1},
      {"https://public.test/a", {{redirect("https://127.0.0.1/b")}}, kGuard, 1},
      {"https://public.test/a", {{redirect("https://169.254.169.254/latest/meta-data/")}}, kGuard, 1},
      {"https://public.test/a", {{redirect("https://metadata.google.internal/")}}, kGuard, 1},
      {"https://public.test/a", {{http("302 Found", {"Content-Length: 0"}, "")}}, "Redirect response missing Location header", 1},
      {"https://public.test/a",
       {{redirect("/1")}, {redirect("/2")}, {redirect("/3")}, {redirect("/4")}, {http("200 OK", {}, png)}},
       "Too many redirects (max 3 allowed)", 4},
      {"https://public.test/a", {{http("101 Switching Protocols", {}, "")}}, "HTTP request failed with status code 101", 1},
      {"https://public.test/a", {{http("204 No Content", {}, "")}}, "Empty response from image URL", 1},
      {"https://public.test/a", {{http("200 OK", {"Content-Type: image/png"}, "just some text")}},
       "Invalid or unsupported image file signature (magic bytes check failed)", 1},
      {"https://public.test/a", {{http("200 OK", {"Content-Type: image/svg+xml"}, "<svg><script>x</script></svg>")}},
       "SVG contains forbidden '<script' element", 1},
      {"https://public.test/a", {{http("200 OK", {}, guards_test::make_png(16385, 1))}},
       "Image dimensions 16385x1 exceed safe maximum (16384px)", 1},
      {"https://public.test/a",
       {{"", "curl: (22) The requested URL returned error: 404\n", 22}},
       "Failed to download image: curl: (22) The requested URL returned error: 404", 1},
      {"https://public.test/a", {{"", "", 7}}, "Failed to download image: Network or HTTP error", 1},
      {"https://public.test/a", {{"", " \n\t ", 28}}, "Failed to download image: Network or HTTP error", 1},
      {"https://public.test/a", {{"", ""}}, "Empty response from image fetcher", 1},
      {"https://public.test/a", {{"no header block here"}}, "Malformed HTTP response: missing header delimiter", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " -> " + c.error);
    set_curl_steps(c.steps);
    auto r = blocking_fetch_remote_image(c.url);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), AppError::validation(c.error));
    EXPECT_EQ(curl_invocations(), c.invocations);
  }
}

TEST_F(FetchTest, BodySizeLimitIsExact) {
  std::string body = guards_test::make_png(4, 4);
  // The limit is for the body alone: the headers come on top, and this still passes. One more byte
  // is refused.
  body.resize(kMaxFetchBodyBytes, '\0');  // filler after the image's end
  set_curl_steps({{http("200 OK", {}, body)}});
  auto ok = blocking_fetch_remote_image("https://public.test/big.png");
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(decoded_data_url(*ok, "image/png").size(), kMaxFetchBodyBytes);

  body.push_back('\0');
  set_curl_steps({{http("200 OK", {}, body)}});
  auto over = blocking_fetch_remote_image("https://public.test/big.png");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), AppError::validation("Image exceeds maximum allowed size (10 MB)"));
}

TEST_F(FetchTest, EndlessStreamIsKilledAndReaped) {
  // The last field makes the output go on without end, so the fetcher has to stop at the limit by
  // itself. The text differs from the one for a body that is one byte too long.
  set_curl_steps({{http("200 OK", {}, guards_test::make_png(4, 4)), "", 0, true}});
  auto r = blocking_fetch_remote_image("https://public.test/endless.png");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), AppError::validation("Oversized response exceeds 10 MB limit"));
  auto pid = guards_test::curl_pid(1);
  ASSERT_TRUE(pid);
  errno = 0;
  // Signal 0 sends nothing and asks whether the process exists. A killed child that nobody waited
  // for would still exist as a zombie and make this return 0.
  EXPECT_EQ(::kill(*pid, 0), -1) << "the child was killed and waited for";
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(FetchTest, ChattyErrorOutputDoesNotStallTheFetch) {
  // Far more than a pipe holds, written before any standard output.
  set_curl_steps({{http("200 OK", {}, guards_test::make_png(4, 4)), std::string(1 << 20, 'e'), 35}});
  // A reader that drained standard output first would wait for a child that is itself waiting for
  // room in the error pipe.
  auto r = blocking_fetch_remote_image("https://public.test/a.png");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("Failed to download image: eeee"));
  // The 1048576 bytes of error text are cut down before they become a message.
  EXPECT_LT(r.error().message.size(), size_t{70'000});
}

TEST_F(FetchTest, MissingCurlIsASpawnFailure) {
  // A copy is needed, since the pointer from getenv may not survive setenv. PATH is restored
  // before the assertions, because a failed ASSERT leaves the test at once.
  const std::string saved = std::getenv("PATH");
  setenv("PATH", guards_test::fresh_dir("empty-path").c_str(), 1);
  auto r = blocking_fetch_remote_image("https://public.test/a.png");
  setenv("PATH", saved.c_str(), 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), AppError::validation("Failed to spawn image fetcher: No such file or directory (os error 2)"));
}
