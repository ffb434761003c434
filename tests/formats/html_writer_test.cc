// HTML text from what a card file and a command line may hold (a file
// name's bytes come unchecked from the user), and the memory that a page of
// many cards takes to write.
#include "formats/html_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cards/card_file.h"
#include "cards/card_list.h"
#include "formats/byte_sink.h"
#include "runtime/memory_budget.h"
#include "tests/support/card_bytes.h"

namespace vellix::formats {
namespace {

CardFile Loaded(const std::string& path) {
  CardFile file;
  EXPECT_TRUE(ReadCardFile(path, file, CardFileAccess::kToRead).empty()) << path;
  return file;
}

// Calls `visit(record)` for every card in the file's order.
template <typename Visit>
void EachCard(const CardList& cards, Visit&& visit) {
  const CardNode* node = cards.Current;
  for (int16_t i = 0; i < cards.Count; ++i, node = node->Next) visit(node->Record);
}

// Hands every chunk on to nowhere, as a writer's output that keeps nothing.
class DiscardingSink : public ByteSink {
 private:
  void WritePending() override { pending_.clear(); }
};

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
    const CardFile file = Loaded(path);
    const std::vector<Column> columns = ColumnsOf(*file.form);
    DiscardingSink out;
    const auto writer = MakeHtmlWriter(*file.form, columns, out, {path, kCards});
    const std::size_t before = memory::UsedBytes();
    std::size_t most = before;
    WriteCards(*writer, [&](const auto& visit) {
      EachCard(*file.cards, [&](const uint8_t* record) {
        visit(record);
        most = std::max(most, memory::UsedBytes());
      });
    });
    EXPECT_LT(most - before, 128u * 1024u);
  }
  std::filesystem::remove_all(dir);
}

// The page of a file of string fields with these titles and no cards.
std::string PageOf(const std::vector<std::string>& titles) {
  testing::CardBytes bytes;
  bytes.Signature().Window(1, 1, 80, 25, static_cast<int>(titles.size()) * 2);
  for (std::size_t i = 0; i < titles.size(); ++i) {
    bytes.String(1, static_cast<int>(i) + 1, titles[i], 1);
  }
  bytes.EndFields().Cards(0, static_cast<int>(titles.size()) * 2);
  char dir[] = "/tmp/vellix-html-XXXXXX";
  EXPECT_NE(::mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/wide.crd";
  std::ofstream(path, std::ios::binary) << bytes.str();
  std::string page;
  {
    const CardFile file = Loaded(path);
    const std::vector<Column> columns = ColumnsOf(*file.form);
    StringSink out;
    const auto writer = MakeHtmlWriter(*file.form, columns, out, {path, 0});
    WriteCards(*writer, [&](const auto& visit) { EachCard(*file.cards, visit); });
    page = out.Bytes();
  }
  std::filesystem::remove_all(dir);
  return page;
}

// What the paper gets: the type size, and each table's class and heads (on
// the screen only the first, whole, table shows).
std::string PrintedTables(const std::string& page) {
  std::string found;
  const std::string size = "  .table table { font-size: ";
  const std::size_t at = page.find(size);
  if (at != std::string::npos)
    found = page.substr(at + size.size(), page.find(';', at) - at - size.size());
  for (std::size_t div = page.find("<div class=\""); div != std::string::npos;
       div = page.find("<div class=\"", div + 1)) {
    const std::size_t end = page.find('"', div + 12);
    found += "\n" + page.substr(div + 12, end - div - 12) + ":";
    const std::size_t stop = page.find("</thead>", div);
    for (std::size_t th = page.find("<th scope=\"col\">", div); th < stop;
         th = page.find("<th scope=\"col\">", th + 1)) {
      const std::size_t text = th + sizeof "<th scope=\"col\">" - 1;
      found += " " + page.substr(text, page.find("</th>", text) - text);
    }
  }
  return found;
}

// A table is printed in 9 pt when it fits across A4, else in the largest
// type down to 7 pt in which it fits; wider, in parts that each repeat the
// first column; a column that fits no page even beside the first alone
// lets its words break. Every character takes 0.61 em, a cell's padding
// 0.8 em, and 98 % of A4's 186 mm are used: 516.7 pt.
TEST(HtmlWriter, PrintsAWideTableSmallerThenInParts) {
  const auto heads = [](int count, std::size_t width) {
    std::vector<std::string> titles;
    for (int i = 0; i < count; ++i) {
      titles.push_back(std::string(1, static_cast<char>('A' + i)) + std::string(width - 1, 'x'));
    }
    return titles;
  };
  const std::string x9(9, 'x'), x11(11, 'x'), x29(29, 'x');
  struct Case {
    std::vector<std::string> titles;
    std::string printed;
  } cases[] = {
      // 8 x 10 characters: 55.2 em and 6.75 pt of borders, 9.2 pt.
      {heads(8, 10), "9.0pt\ntable: A" + x9 + " B" + x9 + " C" + x9 + " D" + x9 + " E" + x9 + " F" +
                         x9 + " G" + x9 + " H" + x9},
      // 8 x 12: 64.96 em, 7.85 pt.
      {heads(8, 12), "7.8pt\ntable: A" + x11 + " B" + x11 + " C" + x11 + " D" + x11 + " E" + x11 +
                         " F" + x11 + " G" + x11 + " H" + x11},
      // 10 x 30: 19.1 em each, three in a part at 7 pt.
      {heads(10, 30),
       "7.0pt\ntable split: A" + x29 + " B" + x29 + " C" + x29 + " D" + x29 + " E" + x29 + " F" +
           x29 + " G" + x29 + " H" + x29 + " I" + x29 + " J" + x29 + "\ntable part: A" + x29 +
           " B" + x29 + " C" + x29 + "\ntable part next: A" + x29 + " D" + x29 + " E" + x29 +
           "\ntable part next: A" + x29 + " F" + x29 + " G" + x29 + "\ntable part next: A" + x29 +
           " H" + x29 + " I" + x29 + "\ntable part next: A" + x29 + " J" + x29},
      // 130 characters: 80.1 em, 560.7 pt beside nothing.
      {{std::string(130, 'w'), "B"},
       "7.0pt\ntable split: " + std::string(130, 'w') +
           " B\ntable part tight: " + std::string(130, 'w') + " B"},
      {{std::string(130, 'w')},
       "7.0pt\ntable split: " + std::string(130, 'w') +
           "\ntable part tight: " + std::string(130, 'w')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.titles.front());
    EXPECT_EQ(PrintedTables(PageOf(c.titles)), c.printed);
  }
}

}  // namespace
}  // namespace vellix::formats
