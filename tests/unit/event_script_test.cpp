// The script that hands an event's JSON text to the page (the bridge parses
// it): the text must come out of the string literal unchanged, whatever
// characters it holds.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "host/event_script.hpp"

using nuvra::json_text_dispatch_script;

TEST(EventScript, TheStringLiteralHoldsTheJsonTextUnchanged) {
  const std::string cases[] = {
      R"({"commands":[{"action":"add_node","title":"say \"hi\" \\ there"}]})",
      "{\n\t\"a\" :\r\n [1, 2]\n}",
      "{\"__proto__\":{\"x\":1},\"t\":\"</script><script>alert(1)</script>\"}",
      "{\"s\":\"line\xE2\x80\xA8separator \xF0\x9F\x8E\xA8\"}",
      "\"\"",
  };
  for (const std::string& text : cases) {
    const std::string script = json_text_dispatch_script("chrome-extension-clip", text);
    const std::string head = "window.__NUVRA_HOST__ && window.__NUVRA_HOST__.__dispatch(\"chrome-extension-clip\", ";
    ASSERT_EQ(script.rfind(head, 0), 0u) << script;
    ASSERT_TRUE(script.ends_with(");"));
    const std::string literal = script.substr(head.size(), script.size() - head.size() - 2);
    // A JSON string literal is a JavaScript string literal here: decode it as one.
    EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), text);
  }
}
