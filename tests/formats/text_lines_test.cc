// The one line splitter and the CSV reader on it, fed in blocks of every
// size from one byte up, so that a CRLF parted by the end of a block, and
// a last line without a line end, are seen as the table shows them.
#include "formats/text_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats/csv_reader.h"

namespace vellix::formats {
namespace {

TextLines::Source InBlocks(const std::string& text, std::size_t block) {
  return [text, block, at = std::size_t{0}](char* out, std::size_t size) mutable {
    const std::size_t count = std::min({size, block, text.size() - at});
    std::memcpy(out, text.data() + at, count);
    at += count;
    return count;
  };
}

// The lines, each ended by "|", and the count of lines.
std::string Lines(const std::string& text, std::size_t block) {
  TextLines lines(InBlocks(text, block));
  std::string out;
  std::string line;
  while (lines.Next(line)) out += line + "|";
  return out + std::to_string(lines.Line());
}

TEST(TextLines, EveryLineEndEndsOneLineWhereverTheBlocksEnd) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "0"},
      {"a", "a|1"},
      {"a\n", "a|1"},
      {"a\r", "a|1"},
      {"a\r\n", "a|1"},
      {"a\nb", "a|b|2"},
      {"a\rb\r\nc\nd", "a|b|c|d|4"},
      {"\r\r\n\n", "|||3"},
      {"a\n\rb", "a||b|3"},
      {"a\r\rb", "a||b|3"},
  };
  for (const auto& [text, expected] : cases) {
    for (std::size_t block = 1; block <= text.size() + 1; ++block) {
      EXPECT_EQ(Lines(text, block), expected) << "block " << block << ": " << text;
    }
  }
}

TEST(TextLines, ALineLongerThanKeptIsCutAndTheNextLineFound) {
  TextLines lines(InBlocks("abcdef\r\ngh", 3));
  std::string line;
  bool cut = false;
  ASSERT_TRUE(lines.Next(line, 4, cut));
  EXPECT_EQ(line + (cut ? " cut" : ""), "abcd cut");
  ASSERT_TRUE(lines.Next(line, 4, cut));
  EXPECT_EQ(line + (cut ? " cut" : ""), "gh");
  EXPECT_FALSE(lines.Next(line, 4, cut));
}

TEST(TextLines, WhatIsLookedAtAheadIsReadAgain) {
  TextLines lines(InBlocks("BEGIN\r\nrest", 2));
  EXPECT_EQ(lines.Ahead(), "BEGIN\r\nrest");
  char out[16];
  const std::size_t count = lines.Read(out, sizeof out);
  EXPECT_EQ(std::string(out, count), "BEGIN\r\nrest");
  EXPECT_EQ(lines.Read(out, sizeof out), 0U);
}

TEST(DelimitedReader, RowsAndTheirLinesWhereverTheBlocksEnd) {
  // Each row as "LINE:value|value", rows parted by blanks.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a,b\r\nc,d", "1:a|b 2:c|d"},
      {"a,b\rc,d\r", "1:a|b 2:c|d"},
      {"\"x\r\ny\",1\r\"p\rq\"\nz", "1:x\r\ny|1 3:p\rq 5:z"},
      {"a\n\nb", "1:a 2: 3:b"},
  };
  for (const auto& [text, expected] : cases) {
    for (std::size_t block = 1; block <= text.size() + 1; ++block) {
      TextLines lines(InBlocks(text, block));
      DelimitedReader reader(lines, DelimitedReader::Dialect::kCsv);
      std::vector<std::string> values;
      std::size_t line = 0;
      bool blank = false;
      std::string out;
      while (reader.Next(values, line, blank)) {
        out += (out.empty() ? "" : " ") + std::to_string(line) + ":";
        for (std::size_t i = 0; i < values.size(); ++i) out += (i > 0 ? "|" : "") + values[i];
      }
      EXPECT_EQ(out, expected) << "block " << block;
    }
  }
}

}  // namespace
}  // namespace vellix::formats
