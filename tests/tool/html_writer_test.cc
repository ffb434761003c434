// HTML text from what a card file and a command line may hold (a file
// name's bytes come unchecked from the user), and the memory that a page of
// many cards takes to write.
#include "tool/html_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/memory_budget.h"
#include "tests/support/card_bytes.h"
#include "tool/card_source.h"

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

// The page of 3000 cards is some megabytes; while it is written, no more
// than about one card's part of it (and the output's buffer) is held.
TEST(HtmlWriter, HoldsAboutOneCardWhileWriting) {
  constexpr int kCards = 3000;
  testing::CardBytes bytes;
  bytes.Signature().Window(2, 2, 79, 24, 61);
  bytes.String(2, 2, "Name: ", 40).String(2, 4, "Town: ", 19).EndFields().Cards(kCards, 61);
  for (int i = 0; i < kCards; ++i) {
    bytes.StringValue("Card " + std::to_string(i) + " <&> with a name of some length", 41);
    bytes.StringValue("Harrowgate", 20);
  }
  char dir[] = "/tmp/vellix-html-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/many.crd";
  std::ofstream(path, std::ios::binary) << bytes.str();

  {
    CardFile file = OpenCardFile(path, CardFileAccess::kToRead);
    const std::vector<Column> columns = ColumnsOf(*file.form);
    Output out("/dev/null", path);
    const auto writer = MakeHtmlWriter(*file.form, columns, out, {path, kCards});
    const std::size_t before = memory::UsedBytes();
    std::size_t most = before;
    WriteCards(*writer, [&](const auto& visit) {
      ForEachCard(*file.cards, [&](const uint8_t* record) {
        visit(record);
        most = std::max(most, memory::UsedBytes());
      });
    });
    out.Finish();
    EXPECT_LT(most - before, 128u * 1024u);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vellix::tool
