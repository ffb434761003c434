/*
 * Checks how a typed line becomes an answer, in three stages: the token is cut out of the line,
 * the token is turned into a 32-bit value, and the dialogue's read narrows that value to 16 bits.
 * The first two stages are called directly with strings; the reads take their lines from a
 * headless device that is filled beforehand. An empty optional means a bad token from NumberValue
 * but end of input from the two reads, because a bad number there ends the process.
 */
#include "generator/answers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/headless_device.h"
#include "runtime/runtime_stop.h"
#include "tests/support/headless_screen.h"

namespace vellix {
namespace {

// Queues every line at construction, so reads meet them in the order given and a read after the
// last one meets end of input.
struct Lines : test_support::HeadlessScreen {
  explicit Lines(std::initializer_list<std::string_view> lines) {
    for (std::string_view line : lines) device.PushLine(line);
  }
};

constexpr std::optional<int32_t> kBad = std::nullopt;

// Decimal digits are checked against 2147483647 before the sign counts, while hexadecimal may fill
// all 32 bits and wraps: $FFFFFFFF is -1, and its negation is 1. Leading zeros do not use up that
// range.
TEST(NumberValue, DecimalAndHexadecimalWithSigns) {
  const struct {
    std::string_view token;
    std::optional<int32_t> value;
  } cases[] = {
      {"0", 0},
      {"-0", 0},
      {"+7", 7},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483647", -2147483647},
      {"2147483648", kBad},
      {"-2147483648", kBad},  // the digits themselves must stay within 2^31 - 1
      {"99999999999999999999999999999999", kBad},
      {"$1F", 31},
      {"$1f", 31},
      {"-$10", -16},
      {"+$a", 10},
      {"$7FFFFFFF", 2147483647},
      {"$80000000", INT32_MIN},
      {"-$80000000", INT32_MIN},
      {"$FFFFFFFF", -1},
      {"-$FFFFFFFF", 1},
      {"$00000000FFFFFFFF", -1},
      {"$100000000", kBad},
      {"", kBad},
      {"+", kBad},
      {"-", kBad},
      {"$", kBad},
      {"-$", kBad},
      {"+-1", kBad},
      {"$-1", kBad},
      {"$$1", kBad},
      {"7x", kBad},
      {"x", kBad},
      {"1.5", kBad},
      {"1e3", kBad},
      {"$1G", kBad},
      {"12,5", kBad},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NumberValue(c.token), c.value) << "token \"" << c.token << "\"";
  }
}

// The literal with control codes is written in pieces because a hex escape swallows the hex digits
// that follow it: \x1F directly before 5 would be read as one escape.
TEST(NumberToken, FirstRunOfCharactersAboveBlankAtMost32) {
  const std::string long_token = "1234567890123456789012345678901234567890";
  const struct {
    std::string line;
    std::string_view token;
  } cases[] = {
      {"7", "7"},
      {" +7", "+7"},
      {"\t\t-$10\t", "-$10"},
      {"2 3", "2"},
      {"  7x y", "7x"},
      {"\x01\x1F"
       "5\x7F"
       "6",
       "5\x7F"
       "6"},  // only codes up to 32 separate
      {"", ""},
      {"   \t ", ""},
      {long_token, std::string_view(long_token).substr(0, 32)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NumberToken(c.line), c.token) << "line \"" << c.line << "\"";
  }
}

// Every number form of a line as the dialogue reads it: the ones accepted
// give their value, the others stop the program with run-time error 106.
TEST(ReadNumberAnswer, AcceptedFormsAndBadNumbersEndingWith106) {
  // Marks a line that must end the process; it is never compared with a returned value.
  constexpr std::optional<int16_t> kStop = std::nullopt;
  const struct {
    std::string line;
    std::optional<int16_t> value;
  } cases[] = {
      {" +7", 7},
      {"$1F", 31},
      {"-$10", -16},
      {"-0", 0},
      {"2 3", 2},
      {"\t42\tignored", 42},
      {"65537", 1},  // the low 16 bits
      {"32768", -32768},
      {"$FFFF", -1},
      {"-65535", 1},
      {std::string(32, '0') + "7999", 0},  // 32 zeros count, 7999 not
      {std::string(31, '0') + "7999", 7},
      {"7x", kStop},
      {"x", kStop},
      {"1.5", kStop},
      {"$", kStop},
      {"2147483648", kStop},
      {"1234567890123456789012345678901234", kStop},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("line \"" + c.line + "\"");
    if (c.value) {
      Lines lines{c.line};
      EXPECT_EQ(ReadNumberAnswer(), c.value);
    } else {
      // The death test matches standard error only, so the child sends its standard output there.
      // Should the read return, the child would not exit with the expected code and the test
      // fails.
      EXPECT_EXIT(
          {
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
            Lines lines{c.line};
            ReadNumberAnswer();
          },
          ::testing::ExitedWithCode(kBadNumberStop), "^Runtime error 106 at .*\\.\n$");
    }
  }
}

TEST(ReadNumberAnswer, SkipsBlankAndEmptyLinesAndDropsTheRestOfItsLine) {
  Lines lines{"", "   ", "\t", " 12 13", "14"};
  EXPECT_EQ(ReadNumberAnswer(), 12);
  EXPECT_EQ(ReadNumberAnswer(), 14);
  EXPECT_EQ(ReadNumberAnswer(), std::nullopt);
  EXPECT_EQ(lines.device.Output(), "") << "no prompt of its own";
}

TEST(ReadNumberAnswer, EndOfInputWhileSkippingBlankLines) {
  Lines lines{"", "  "};
  EXPECT_EQ(ReadNumberAnswer(), std::nullopt);
}

TEST(ReadTextAnswer, TheWholeLineCutToItsMaximum) {
  Lines lines{"", "   ", " two words ", "abcdef"};
  EXPECT_EQ(ReadTextAnswer(255), "");
  EXPECT_EQ(ReadTextAnswer(255), "   ");
  EXPECT_EQ(ReadTextAnswer(255), " two words ");
  // The cut characters are dropped with their line: the next read reports end of input, not "ef".
  EXPECT_EQ(ReadTextAnswer(4), "abcd");
  EXPECT_EQ(ReadTextAnswer(255), std::nullopt);
}

}  // namespace
}  // namespace vellix
