/*
 * Checks how a form's fields become column names and how the stored bytes of a field become text.
 * Name tests build a form from titles and read back its columns, or pass columns to RecNames.
 * Value tests wrap raw bytes in a single column and compare what AppendValue writes. The real
 * numbers get a table of known texts and then a randomized round trip through RealText, TextToReal
 * and EncodeSixByteReal.
 */
#include "formats/field_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "formats/card_writers.h"
#include "forms/form.h"
#include "forms/number_text.h"
#include "forms/string_field.h"

namespace vellix::formats {
namespace {

// All fields share one position and length, since only the titles and their order matter to the
// names.
std::vector<std::string> NamesOf(const std::vector<std::string>& titles) {
  Form form(1, 1, 80, 25);
  for (const std::string& title : titles) form.Add(new StringField(1, 1, title, 5));
  std::vector<std::string> names;
  for (const Column& column : ColumnsOf(form)) names.push_back(column.name);
  return names;
}

// Blanks at the ends and one closing colon go, so "Ratio::" keeps a colon and "a:b" is untouched.
// A title with nothing left is named by its place, counted from 1. Repeats take the next free
// number: the third "Name" becomes "Name 3", and the title "Name 2", already taken by then,
// becomes "Name 2 2".
TEST(FieldNames, TitlesGiveTrimmedUniqueNames) {
  // The literal with \xE1 is split before its e, which would otherwise be read as another hex
  // digit.
  const std::vector<std::string> titles = {"Name: ",
                                           "  Total :  ",
                                           "Ratio::",
                                           "",
                                           " : ",
                                           "Name",
                                           "Name:",
                                           "Name 2",
                                           "Gr\x94\xE1"
                                           "e",
                                           "  ",
                                           ":",
                                           "a:b"};
  const std::vector<std::string> expected = {"Name",    "Total",    "Ratio:",   "Field 4",
                                             "Field 5", "Name 2",   "Name 3",   "Name 2 2",
                                             "Größe",   "Field 10", "Field 11", "a:b"};
  EXPECT_EQ(NamesOf(titles), expected);
}

// Code 0 shows as a blank wherever a name leaves the program: the same name.
TEST(FieldNames, CodeZeroCountsAsABlank) {
  // The explicit length 3 keeps the string from ending at its zero.
  EXPECT_EQ(NamesOf({std::string("A\0B", 3), "A B"}), (std::vector<std::string>{"A B", "A B 2"}));
}

// Replacing characters can make two names equal, so uniqueness is settled afterwards: "a b"
// becomes "a_b" and the real "a_b" gets "_2". A leading digit or an empty name gets "F_". Each of
// ö and ß gives one underscore, though each is two bytes in UTF-8.
TEST(FieldNames, RecNamesKeepToLettersDigitsAndUnderscores) {
  const std::vector<std::string> names = {"a b", "a_b", "1st", "Größe", "", "x2"};
  std::vector<Column> columns;
  for (const std::string& name : names) {
    columns.push_back(Column{name, FieldKind::kString, nullptr, 0, 0});
  }
  const std::vector<std::string> expected = {"a_b", "a_b_2", "F_1st", "Gr__e", "F_", "x2"};
  EXPECT_EQ(RecNames(columns), expected);
}

// A value as AppendValue gives it, from a record of the field's bytes.
std::string ValueOf(FieldKind kind, const std::string& bytes) {
  // The column is exactly as long as the given bytes, so a case sets the field's size by the
  // length of its string.
  const Column column{"", kind, nullptr, 0, bytes.size()};
  std::string out;
  AppendValue(column, reinterpret_cast<const uint8_t*>(bytes.data()), out);
  return out;
}

TEST(FieldValues, StringsGoOutAsTheirGlyphs) {
  struct Case {
    const char* name;
    std::string bytes;  // the whole value: length byte, characters, rest
    std::string expected;
  };
  // Rows with zero bytes need an explicit length, or the string would stop at the first zero.
  // "Alice" takes 8 bytes: the length 5, five characters and two unused bytes that must not
  // appear. In the last row the length byte 0x5A says 90 and the field does hold 90, yet only 79
  // come out.
  const std::vector<Case> cases = {
      {"plain",
       std::string("\x05"
                   "Alice\0\0",
                   8),
       "Alice"},
      {"empty", std::string("\0\0\0", 3), ""},
      {"box drawing", "\x05\xC9\xCD\xCB\xBB\xBA", "╔═╦╗║"},
      {"accented", "\x04\x82\x85\x94\x9A", "éàöÜ"},
      {"codes 1 to 31", std::string("\x06\x01\x02\x09\x0A\x0D\x1F", 7), "☺☻○◙♪▼"},
      {"code 127 and 255", "\x02\x7F\xFF", "⌂\u00A0"},
      {"code 0 inside",
       std::string("\x03"
                   "a\0b",
                   4),
       "a b"},
      {"comma quote backslash", "\x05, \"\\;", ", \"\\;"},
      // Damaged: a length byte beyond the field gives the bytes it has.
      {"length beyond field",
       "\xC8"
       "abc",
       "abc"},
      {"length above 79", "\x5A" + std::string(90, 'x'), std::string(79, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(ValueOf(FieldKind::kString, c.bytes), c.expected) << c.name;
}

// Values are stored low byte first and signed, in four bytes for kInteger and kPadded and two for
// kSlider. So 40 E2 01 00 is 0x0001E240, or 123456, and the slider bytes 00 80 are -32768. A
// padded field gives no leading zeros.
TEST(FieldValues, IntegersAreDecimalNumbers) {
  struct Case {
    FieldKind kind;
    std::string bytes;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {FieldKind::kInteger, std::string("\x2A\0\0\0", 4), "42"},
      {FieldKind::kInteger, "\xFB\xFF\xFF\xFF", "-5"},
      {FieldKind::kInteger, std::string("\0\0\0\x80", 4), "-2147483648"},
      {FieldKind::kInteger, "\xFF\xFF\xFF\x7F", "2147483647"},
      {FieldKind::kPadded, std::string("\x2A\0\0\0", 4), "42"},
      {FieldKind::kPadded, std::string("\x40\xE2\x01\0", 4), "123456"},
      {FieldKind::kSlider, std::string("\x04\0", 2), "4"},
      {FieldKind::kSlider, std::string("\x00\x80", 2), "-32768"},
      {FieldKind::kSlider, "\xFF\x7F", "32767"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValueOf(c.kind, c.bytes), c.expected) << KindName(c.kind) << " " << c.expected;
  }
}

// The shortest decimal of each real, worked out apart from the code under
// test with exact fractions.
TEST(FieldValues, RealsAreTheShortestTextThatReadsBack) {
  struct Case {
    SixByteReal bytes;
    const char* expected;
  };
  // The first byte is the exponent, with 0x81 for 2 to the power 0; the top bit of the last byte
  // is the sign, and the other bits are the fraction after an implied 1. For 2.5, 0x82 gives a
  // factor of 2 and 0x20 of 128 is 0.25, so 1.25 times 2. Even the largest and smallest values are
  // written without an exponent.
  const std::vector<Case> cases = {
      {{0x81, 0x00, 0x00, 0x00, 0x00, 0x00}, "1"},
      {{0x82, 0x00, 0x00, 0x00, 0x00, 0x20}, "2.5"},
      {{0x81, 0x00, 0x00, 0x00, 0x00, 0x80}, "-1"},
      {{0x8E, 0x00, 0x00, 0x00, 0x40, 0x1C}, "10000"},
      {{0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C}, "0.1"},
      {{0x82, 0x5C, 0x8F, 0xC2, 0xF5, 0x48}, "3.14"},
      {{0x87, 0x00, 0x00, 0x00, 0x00, 0xA1}, "-80.5"},
      {{0x8B, 0x00, 0x00, 0x00, 0x58, 0x1C}, "1250.75"},
      {{0x77, 0x8D, 0x97, 0x6E, 0x12, 0x03}, "0.001"},
      {{0x78, 0x52, 0xED, 0xFF, 0x0B, 0xF4}, "-0.00372385977"},
      {{0x91, 0xF4, 0xFD, 0x64, 0x20, 0x71}, "123456.789"},
      {{0x93, 0xA4, 0x70, 0x53, 0x10, 0x70}, "491650.6075"},
      {{0x90, 0xA4, 0xFE, 0xF2, 0x3A, 0x0C}, "35898.949198"},
      {{0x82, 0x21, 0xA2, 0xDA, 0x0F, 0x49}, "3.14159265359"},
      {{0x7F, 0xAA, 0xAA, 0xAA, 0xAA, 0x2A}, "0.333333333333"},
      {{0x82, 0xC2, 0x6B, 0x30, 0xF9, 0x0E}, "2.233959298355"},
      {{0x9E, 0xEB, 0xAE, 0xC5, 0xE0, 0xFF}, "-1073230187.7295"},
      {{0xA8, 0x00, 0x10, 0xA5, 0xD4, 0x68}, "1000000000000"},
      {{0xFF, 0xB5, 0x50, 0x99, 0x76, 0x16}, "100000000000000000000000000000000000000"},
      {{0x01, 0x00, 0x00, 0x00, 0x00, 0x80},
       "-0.000000000000000000000000000000000000002938735877056"},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "0"},
      // An exponent byte of 0 is 0 whatever follows it.
      {{0x00, 0xFF, 0x12, 0x34, 0x56, 0x80}, "0"},
  };
  // Each real is checked directly and again through a column, so both ways must agree.
  for (const Case& c : cases) {
    EXPECT_EQ(RealText(c.bytes), c.expected) << c.expected;
    const std::string bytes(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(ValueOf(FieldKind::kReal, bytes), c.expected) << c.expected;
  }
}

// Over reals of every exponent and over short amounts: the text reads back to the very bytes, and
// no rounding to fewer significant digits (by the C library) does.
TEST(FieldValues, RealTextsReadBackAndNoShorterOneDoes) {
  // A fixed seed makes every run test the same values, so a failure can be repeated.
  std::mt19937 random(17);
  for (int i = 0; i < 5000; ++i) {
    SixByteReal bytes{};
    if (i % 2 == 0) {
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
      // With exponent 0 many byte patterns all mean 0, and the comparison of bytes below could not
      // hold for them.
      if (bytes[0] == 0) bytes[0] = 1;
    } else {
      // Amounts of a few decimals, the reals that cards hold most.
      const double amount = static_cast<double>(static_cast<int32_t>(random() % 2000001) - 1000000);
      // The amount is at most 1000000 in size and is divided by at most 100000, far inside the
      // range of a real, so the optional is used without a check.
      bytes = *EncodeSixByteReal(amount / std::pow(10.0, static_cast<double>(random() % 6)));
      if (bytes[0] == 0) continue;
    }
    const std::string text = RealText(bytes);
    const std::optional<double> back = TextToReal(text);
    ASSERT_TRUE(back.has_value()) << text;
    // Compares the encoded bytes, so a text that is merely close to the value fails.
    ASSERT_EQ(EncodeSixByteReal(*back), bytes) << text;
    std::string digits;
    for (char c : text) {
      if (c >= '0' && c <= '9') digits.push_back(c);
    }
    // Leaves only the significant digits: "0.001" becomes "1", "10000" becomes "1" and "1250.75"
    // becomes "125075".
    digits.erase(0, digits.find_first_not_of('0'));
    digits.erase(digits.find_last_not_of('0') + 1);
    const double value = DecodeSixByteReal(bytes);
    // Tries every smaller count of digits; for 1250.75 that is 1 to 5.
    for (std::size_t fewer = 1; fewer < digits.size(); ++fewer) {
      std::array<char, 64> shorter{};
      // The precision of %e counts digits after the point, and one stands before it, hence fewer -
      // 1.
      std::snprintf(shorter.data(), shorter.size(), "%.*e", static_cast<int>(fewer - 1), value);
      const std::optional<double> again = TextToReal(shorter.data());
      // A rounded text that TextToReal refuses counts as not reading back.
      ASSERT_FALSE(again && *again == value) << text << " but also " << shorter.data();
    }
  }
}

}  // namespace
}  // namespace vellix::formats
