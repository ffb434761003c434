// HTML text from what a card file and a command line may hold: a file
// name's bytes come unchecked from the user.
#include "tool/html_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellix::tool {
namespace {

TEST(HtmlText, EscapesMetacharactersAndReplacesWhatHtmlForbids) {
  const std::string bad = "\uFFFD";
  struct Case {
    std::string text;
    std::string html;
  };
  const std::vector<Case> cases = {
      {"<a href=\"x\" title='y'>&amp;</a>",
       "&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;"},
      {"Zoë ╔═╗ ░█ \U0001F600", "Zoë ╔═╗ ░█ \U0001F600"},
      {"a\xFF"
       "b",
       "a" + bad + "b"},                  // no UTF-8 at all
      {"\xC0\xAF", bad + bad},            // an overlong "/"
      {"\xED\xA0\x80", bad + bad + bad},  // a surrogate
      {"end\xC3", "end" + bad},           // cut short
      {"\x01\t\n\r\x7F", bad + bad + bad + bad + bad},
      {"\xC2\x85", bad},                                              // a C1 control
      {"\xEF\xB7\x90\xEF\xBF\xBE\xF0\x9F\xBF\xBF", bad + bad + bad},  // noncharacters
  };
  for (const Case& c : cases) {
    std::string out = "kept ";
    AppendHtmlText(c.text, out);
    EXPECT_EQ(out, "kept " + c.html) << c.text;
  }
}

}  // namespace
}  // namespace vellix::tool
