/*
 * Checks how text becomes the stored bytes of a form field: which texts are taken, what bytes they
 * give, and how each refusal is worded. A fresh field from MakeField is cleared, given a text, and
 * then compared by its raw value bytes; a refusal must leave the cleared bytes as they were. The
 * PutValue tables spell out their bytes, while the ReadValue table gets its expected bytes from
 * PutValue and so rests on the earlier tests. Between them, a test with seeded random values holds
 * the predicted width of a real against the length of its actual text.
 */
#include "formats/value_parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "forms/number_text.h"
#include "forms/numeric_fields.h"
#include "forms/six_byte_real.h"
#include "forms/slider_field.h"
#include "forms/string_field.h"

namespace vellix::formats {
namespace {

struct Case {
  std::string text;
  // The value's bytes after PutValue on a cleared field, or empty when the
  // text is refused with `reason`.
  std::vector<uint8_t> bytes;
  std::string reason;
};

// The limits chosen here are written into the tables' bytes and messages, so changing one means
// changing the rows too. The string's 4 gives "more than the field's 4" and five stored bytes, a
// length byte and four characters; the real's 5 and 2 make 99.99 fit and 100.00 not.
std::unique_ptr<Field> MakeField(FieldKind kind) {
  switch (kind) {
    case FieldKind::kString:
      return std::make_unique<StringField>(1, 1, "S", 4);
    case FieldKind::kInteger:
      return std::make_unique<IntegerField>(1, 1, "I", 6, 1, 100);
    case FieldKind::kPadded:
      return std::make_unique<PaddedIntegerField>(1, 1, "P", 5, -10, 99999);
    case FieldKind::kReal:
      return std::make_unique<RealField>(1, 1, "R", 5, 2);
    case FieldKind::kSlider:
      return std::make_unique<SliderField>(1, 1, "V", 10, 20, 3);
  }
  // Reached by a kind without a case above. The tests use the result without a null check, so a
  // new kind needs its case here before a table can name it.
  return nullptr;
}

// Each row gets its own field, so no value carries over from the row before. A row with bytes must
// list all `Size` of them, unused ones included, because the whole vectors are compared.
void Check(FieldKind kind, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const std::unique_ptr<Field> field = MakeField(kind);
    field->Clear();
    // A copy, taken before PutValue writes to the field, so that a refusal can be held against the
    // state before it.
    const std::vector<uint8_t> cleared(field->ValueBytes(), field->ValueBytes() + field->Size);
    const std::string reason = PutValue(*field, kind, c.text);
    const std::vector<uint8_t> bytes(field->ValueBytes(), field->ValueBytes() + field->Size);
    // No bytes marks a refusal, which is why even the empty string lists its five zeros. For an
    // accepted row the `reason` column is not looked at.
    if (c.bytes.empty()) {
      EXPECT_EQ(reason, c.reason) << c.text;
      EXPECT_EQ(bytes, cleared) << c.text << ": a refused value changed the field";
    } else {
      EXPECT_EQ(reason, "") << c.text;
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
}

TEST(PutValue, StringTakesCodePage437TextUpToItsLength) {
  Check(
      FieldKind::kString,
      {
          {"", {0, 0, 0, 0, 0}, ""},
          {"ab", {2, 'a', 'b', 0, 0}, ""},
          {"a,\"b", {4, 'a', ',', '"', 'b'}, ""},
          {"\u00e9\u2554\u263a", {3, 0x82, 0xC9, 0x01, 0}, ""},
          {"  x ", {4, ' ', ' ', 'x', ' '}, ""},
          {"abcde", {}, "\"abcde\" has 5 characters, more than the field's 4"},
          {"\u20ac", {}, "the character \u20ac (U+20AC) is not in code page 437"},
          {"a\xff", {}, "the text is not UTF-8"},
          // The message stays one short line whatever the value holds.
          {"a\nb\r\tc\x01", {}, "\"a\\nb\\r\\tc\\x01\" has 7 characters, more than the field's 4"},
          {std::string(45, 'x'),
           {},
           "\"" + std::string(40, 'x') + "...\" has 45 characters, more than the field's 4"},
          {std::string(40, 'x'),
           {},
           "\"" + std::string(40, 'x') + "\" has 40 characters, more than the field's 4"},
          {"\u00e9" + std::string(44, 'y'),
           {},
           "\"\u00e9" + std::string(39, 'y') + "...\" has 45 characters, more than the field's 4"},
      });
}

// Blanks may lead but not follow, and "$" introduces hexadecimal, so $0C is 12. 2147483648 is one
// more than a signed 32-bit integer holds, so it is refused as no whole number rather than as
// above 100.
TEST(PutValue, IntegerTakesTheEditorsNumbersWithinItsRange) {
  Check(FieldKind::kInteger, {
                                 {"12", {12, 0, 0, 0}, ""},
                                 {"  +12", {12, 0, 0, 0}, ""},
                                 {"$0C", {12, 0, 0, 0}, ""},
                                 {"0100", {100, 0, 0, 0}, ""},
                                 {"0", {0, 0, 0, 0}, ""},  // the cleared value, outside 1 to 100
                                 {"101", {}, "\"101\" is above the highest value, 100"},
                                 {"-1", {}, "\"-1\" is below the lowest value, 1"},
                                 {"12 ", {}, "\"12 \" is not a whole number"},
                                 {"12a", {}, "\"12a\" is not a whole number"},
                                 {"", {}, "\"\" is not a whole number"},
                                 {"1.5", {}, "\"1.5\" is not a whole number"},
                                 {"2147483648", {}, "\"2147483648\" is not a whole number"},
                             });
}

// Bytes are stored lowest first in two's complement: 99999 is 0x1869F, giving 9F 86 01 00, and -10
// is 0xFFFFFFF6. Zeros may pad a number, but not stand before its sign.
TEST(PutValue, PaddedIntegerTakesANumberOfAnyWidth) {
  Check(FieldKind::kPadded, {
                                {"42", {42, 0, 0, 0}, ""},
                                {"00042", {42, 0, 0, 0}, ""},
                                {"-10", {0xF6, 0xFF, 0xFF, 0xFF}, ""},
                                {"99999", {0x9F, 0x86, 0x01, 0}, ""},
                                {"100000", {}, "\"100000\" is above the highest value, 99999"},
                                {"-11", {}, "\"-11\" is below the lowest value, -10"},
                                {"000-5", {}, "\"000-5\" is not a whole number"},
                            });
}

// The first byte is the exponent, 0x81 for values from 1 up to 2, and the top bit of the last byte
// is the sign; the leading one of the mantissa is not stored. So 2.5, which is 1.25 x 2, gives
// 0x82 and 0x20, and 10, which is 1.25 x 8, gives 0x84 and 0x20. The width is judged after
// rounding to two decimals: 99.999 becomes 100.00, six characters for a field of 5.
TEST(PutValue, RealIsRoundedToSixBytesAndMustFitItsWidth) {
  Check(FieldKind::kReal,
        {
            {"1", {0x81, 0, 0, 0, 0, 0}, ""},
            {"2.5", {0x82, 0, 0, 0, 0, 0x20}, ""},
            {"-1", {0x81, 0, 0, 0, 0, 0x80}, ""},
            {"99.99", {0x87, 0xAE, 0x47, 0xE1, 0xFA, 0x47}, ""},
            {"1E1", {0x84, 0, 0, 0, 0, 0x20}, ""},
            {".", {0, 0, 0, 0, 0, 0}, ""},
            {"0.000", {0, 0, 0, 0, 0, 0}, ""},  // 0.00 fits; the cleared value in any case
            {"100", {}, "\"100\" shows as 100.00, more than the field's 5 characters"},
            {"99.999", {}, "\"99.999\" shows as 100.00, more than the field's 5 characters"},
            {"abc", {}, "\"abc\" is not a number"},
            {"1,5", {}, "\"1,5\" is not a number"},
            {"", {}, "an empty text is not a number"},
            {"1e64", {}, "\"1e64\" has an exponent outside -63 to 63"},
            {"1e39", {}, "\"1e39\" is too large for a real (at most about 1.7E+38)"},
        });
}

// The range is judged ahead of the step: 9 is both too low and off the steps, and the refusal
// names the lowest value. 22 would be on a step (10 + 4 x 3) but lies above 20.
TEST(PutValue, SliderTakesTheValuesOfItsScale) {
  // Min 10, Max 20, Delta 3: cells 10, 13, 16, 19, End gives 20, and the
  // cleared value (20 - 10) div 2 = 5 lies below the scale.
  Check(FieldKind::kSlider, {
                                {"10", {10, 0}, ""},
                                {"19", {19, 0}, ""},
                                {"20", {20, 0}, ""},
                                {"5", {5, 0}, ""},
                                {"+13", {13, 0}, ""},
                                {"11", {}, "\"11\" is not on a step of 3 from 10"},
                                {"22", {}, "\"22\" is above the highest value, 20"},
                                {"9", {}, "\"9\" is below the lowest value, 10"},
                                {"1.0", {}, "\"1.0\" is not a whole number"},
                            });
}

TEST(ShownRealWidth, IsTheWidthOfTheFieldsOwnText) {
  // Values of every size, near the powers of ten where rounding carries
  // and far from them, with every count of decimals.
  std::mt19937_64 random(5);
  // Chosen by hand for rounding at a power of ten, such as 9.995 beside 9.994999 at two decimals,
  // and for the extremes of what six bytes hold.
  std::vector<double> values = {0.5,    0.9999,  9.995,          9.994999,
                                99.99,  1e11,    999999999999.4, 999999999999.6,
                                1.7e38, 2.9e-39, 123456.789};
  // Two values a round. The first spreads over the magnitudes from 1E-12 to 1E+38 with either
  // sign. The second lies just under a power of ten: 100 x (1 - 0.001) is 99.9, which without
  // decimals rounds to 100 and grows a digit. An exponent of 0 in the second factor gives plain
  // zero.
  for (int i = 0; i < 20000; ++i) {
    const double magnitude = std::pow(10.0, std::uniform_real_distribution<>(-12, 38)(random));
    values.push_back(random() % 2 ? magnitude : -magnitude);
    const double power = std::pow(10.0, static_cast<int>(random() % 20));
    values.push_back(power * (1 - std::pow(10.0, -static_cast<int>(random() % 14))));
  }
  std::size_t certain = 0;
  for (double value : values) {
    // The result is used unchecked, so values added above must be within a six-byte real's range.
    const SixByteReal bytes = *EncodeSixByteReal(value);
    // The width is asked of the value that six bytes hold, not of the double first chosen, since
    // rounding to the shorter mantissa can move a value across a rounding edge.
    const double real = DecodeSixByteReal(bytes);
    for (int decimals = -1; decimals <= 12; ++decimals) {
      const std::optional<std::size_t> width = ShownRealWidth(real, decimals);
      // No width means that the function leaves the case open, which is allowed; a width that it
      // does give must be exact.
      if (!width) continue;
      ++certain;
      ASSERT_EQ(*width, RealToText(real, decimals).size()) << real << " " << decimals;
    }
  }
  // Keeps the test from passing by skipping. Each value is tried with 14 counts of decimals, -1 to
  // 12, and on average more than 10 of them must get a width.
  EXPECT_GT(certain, values.size() * 10);
}

}  // namespace
}  // namespace vellix::formats

namespace vellix::formats {
namespace {

// The one value reading with its options gives what PutValue gives the
// text as the options read it, or the refusal with its way out.
TEST(ReadValue, TheOptionsReadTheTextAsTheirRefusalsSay) {
  struct OptionsCase {
    FieldKind kind;
    std::string text;
    ValueOptions options;
    std::string plain;   // PutValue of this gives the bytes expected; empty: refused
    std::string reason;  // of the refusal
    // Counted by value, not by character: the last row has four letters replaced and three
    // characters cut, yet expects 1 and 1.
    ValueChanges changes;
  };
  ValueOptions none;
  ValueOptions comma;
  comma.decimal = ',';
  // Copied after `comma` has its decimal sign, so it reads both signs: 1.234,5 is 1234.5.
  ValueOptions grouped = comma;
  grouped.thousands = '.';
  ValueOptions blanks;
  blanks.thousands = ' ';
  ValueOptions commas;
  commas.thousands = ',';
  ValueOptions flat;
  flat.flatten = true;
  ValueOptions cut;
  cut.truncate = true;
  ValueOptions letters;
  letters.transliterate = true;
  // Starts as a copy of `flat`, so all three changes to strings are on.
  ValueOptions all = flat;
  all.truncate = true;
  all.transliterate = true;
  // Some refusals also show how far the reading got. The grouped 1.234,5 is refused as 1234.50, so
  // both signs were understood, and "a bcde" is quoted with its line end already a blank. A way
  // out is named only if its option is not yet set and would help.
  const std::vector<OptionsCase> cases = {
      {FieldKind::kReal, "1,5", comma, "1.5", "", {}},
      {FieldKind::kReal, "1.5", comma, "1.5", "", {}},
      {FieldKind::kReal,
       "1.234,5",
       grouped,
       "",
       "\"1.234,5\" shows as 1234.50, more than the field's 5 characters",
       {}},
      {FieldKind::kReal, "-0,25", grouped, "-0.25", "", {}},
      {FieldKind::kPadded, "12.345", grouped, "12345", "", {}},
      {FieldKind::kPadded, "12 345", blanks, "12345", "", {}},
      {FieldKind::kPadded, "12\u00a0345", blanks, "12345", "", {}},
      {FieldKind::kPadded, "1.23", grouped, "", "\"1.23\" is not a whole number", {}},
      // No grouping begins with a zero: "0.125" is read as it stands.
      {FieldKind::kReal, "0.125", grouped, "0.125", "", {}},
      {FieldKind::kPadded, "-0.125", grouped, "", "\"-0.125\" is not a whole number", {}},
      // A sign that groups only some of the digits makes no number.
      {FieldKind::kReal, "0.000.5", grouped, "", "\"0.000.5\" is not a number", {}},
      {FieldKind::kPadded, "1.2345.678", grouped, "", "\"1.2345.678\" is not a whole number", {}},
      {FieldKind::kReal,
       "1,5",
       none,
       "",
       "\"1,5\" is not a number (with decimal commas, pass --decimal ,)",
       {}},
      {FieldKind::kReal,
       "1.234,5",
       comma,
       "",
       "\"1.234,5\" is not a number (with grouped digits, pass --thousands .)",
       {}},
      // Commas that group leave no decimal comma to name.
      {FieldKind::kReal, "1,5", commas, "", "\"1,5\" is not a number", {}},
      {FieldKind::kReal,
       "1,234.5",
       none,
       "",
       "\"1,234.5\" is not a number (with grouped digits, pass --thousands ,)",
       {}},
      {FieldKind::kString,
       "a\nb",
       none,
       "",
       "\"a\\nb\" holds a line end (pass --flatten to make line ends blanks)",
       {}},
      {FieldKind::kString,
       "a\tb",
       none,
       "",
       "\"a\\tb\" holds a tab (pass --flatten to make tabs blanks)",
       {}},
      {FieldKind::kString, "a\r\nb", flat, "a b", "", {}},
      {FieldKind::kString,
       "a\nbcde",
       flat,
       "",
       "\"a bcde\" has 6 characters, more than the field's 4 "
       "(pass --truncate to cut values to their field)",
       {}},
      // The words of the value itself tell nothing of the way out.
      {FieldKind::kString,
       "it shows as red",
       none,
       "",
       "\"it shows as red\" has 15 characters, more than the field's 4 "
       "(pass --truncate to cut values to their field)",
       {}},
      {FieldKind::kString, "abcdef", cut, "abcd", "", {0, 1}},
      {FieldKind::kString,
       "\u00e9\u00e9\u00e9\u00e9\u00e9",
       cut,
       "\u00e9\u00e9\u00e9\u00e9",
       "",
       {0, 1}},
      {FieldKind::kString,
       "\u0142",
       none,
       "",
       "the character \u0142 (U+0142) is not in code page 437 (pass --transliterate to write it "
       "in letters that are)",
       {}},
      // No way out is named where --transliterate finds no letters.
      {FieldKind::kString,
       "\U0001F600\u0142",
       none,
       "",
       "the character \U0001F600 (U+1F600) is not in code page 437",
       {}},
      {FieldKind::kString, "\u0141\u00f3d\u017a\n\u0119\u015b", all, "L\u00f3dz", "", {1, 1}},
  };
  for (const OptionsCase& c : cases) {
    const std::unique_ptr<Field> field = MakeField(c.kind);
    field->Clear();
    const std::vector<uint8_t> cleared(field->ValueBytes(), field->ValueBytes() + field->Size);
    // Fresh for each row, so that counts from earlier rows cannot add up.
    ValueChanges changes;
    const std::string reason = ReadValue(*field, c.kind, c.text, c.options, changes);
    const std::vector<uint8_t> bytes(field->ValueBytes(), field->ValueBytes() + field->Size);
    EXPECT_EQ(reason, c.reason) << c.text;
    EXPECT_EQ(changes.transliterated, c.changes.transliterated) << c.text;
    EXPECT_EQ(changes.cut, c.changes.cut) << c.text;
    if (c.plain.empty()) {
      EXPECT_EQ(bytes, cleared) << c.text << ": a refused value changed the field";
      continue;
    }
    const std::unique_ptr<Field> expected = MakeField(c.kind);
    expected->Clear();
    // Stops the test if the row's own plain text is refused, as the field would then hold no value
    // to compare with. For 12.345 with grouping, both fields must hold the bytes of 12345.
    ASSERT_EQ(PutValue(*expected, c.kind, c.plain), "") << c.plain;
    EXPECT_EQ(bytes,
              std::vector<uint8_t>(expected->ValueBytes(), expected->ValueBytes() + expected->Size))
        << c.text;
  }
}

}  // namespace
}  // namespace vellix::formats
