#include <gtest/gtest.h>

#include <vector>

#include "security/text_scan.hpp"

using namespace nuvra;

namespace {

// The trim by its definition: walk the whole text forwards and keep what lies
// between the first and the last character (or ill-formed byte) that is not
// white space.
std::string_view trim_by_walking(std::string_view s) {
  std::size_t begin = s.size(), end = 0;
  for (std::size_t i = 0; i < s.size();) {
    auto c = text::decode_utf8_at(s, i);
    const std::size_t len = c ? c->len : 1;
    if (!c || !text::is_unicode_whitespace(c->cp)) {
      begin = std::min(begin, i);
      end = i + len;
    }
    i += len;
  }
  return begin < end ? s.substr(begin, end - begin) : s.substr(s.size());
}

}  // namespace

TEST(TrimUnicodeWhitespace, Ends) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  a b  ", "a b"},
      {"\xc2\xa0" "QUJD" "\xe3\x80\x80", "QUJD"},              // no-break, ideographic
      {"x\xe2\x80\xa8\xe2\x80\x8a\xc2\x85", "x"},              // line separator, hair space, NEL
      {"x\xe2\x80\x8b", "x\xe2\x80\x8b"},                      // zero-width space is not white space
      {"x\xa0", "x\xa0"},                                      // a lone continuation byte is kept
      {"x \xe3\x80", "x \xe3\x80"},                            // so is a cut-off character
      {"\x80\xe3\x80\x80", "\x80"},                            // ill-formed first byte, white space after
      {"\xe3\x80\x80\xe3\x80\x80", ""},
      {"x\xe0\x80\xa0", "x\xe0\x80\xa0"},                      // overlong form of U+0020 is not a space
      {"\xf0\x80\x80\xa0 ", "\xf0\x80\x80\xa0"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(text::trim_unicode_whitespace(in), want) << in;
    EXPECT_EQ(trim_by_walking(in), want) << in;  // the table agrees with the definition
  }
}

// Reading backwards must split the end of the text into the characters a
// forward reading finds, also around ill-formed and cut-off sequences: every
// text of up to five bytes drawn from pieces of white space and of other
// characters.
TEST(TrimUnicodeWhitespace, AgreesWithAForwardWalk) {
  const std::vector<std::string> bytes = {" ", "a", "\xe3", "\x80", "\xc2", "\xa0", "\xe2", "\x85", "\xf0", "\xff"};
  std::vector<std::string> texts{""};
  for (int len = 1; len <= 5; ++len) {
    std::vector<std::string> longer;
    for (const auto& t : texts)
      for (const auto& b : bytes) longer.push_back(t + b);
    texts = std::move(longer);
    for (const auto& t : texts) {
      const std::string_view got = text::trim_unicode_whitespace(t);
      const std::string_view want = trim_by_walking(t);
      ASSERT_EQ(got.data() - t.data(), want.data() - t.data()) << t;
      ASSERT_EQ(got.size(), want.size()) << t;
    }
  }
}
