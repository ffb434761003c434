#include "forms/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "forms/field_kind.h"
#include "forms/six_byte_real.h"

namespace vellix {
namespace {

// The value as a 6-byte real holds it.
double Real(double value) {
  // The round trip drops the bits that the 40-bit mantissa has no room for. Without it the double
  // 0.1 would differ from what TextToReal returns for "0.1".
  return DecodeSixByteReal(EncodeSixByteReal(value).value());
}

TEST(TextToIntegerTest, AcceptsTheIntegerForms) {
  struct Case {
    const char* text;
    int32_t value;
  };
  // Hexadecimal digits give the 32-bit pattern and the sign is applied afterwards: $FFFFFFFF is
  // -1, so -$FFFFFFFF is 1, and -$80000000 wraps back to the lowest value. That value is written
  // as a subtraction because 2147483648 does not fit an int.
  const Case cases[] = {
      {"0", 0},
      {"12", 12},
      {"   12", 12},
      {"+12", 12},
      {"-12", -12},
      {"0000000000000000012", 12},
      {"2147483647", 2147483647},
      {"-2147483647", -2147483647},
      {"$0C", 12},
      {"$0c", 12},
      {"-$0C", -12},
      {"+$aBcD", 0xABCD},
      {"$7FFFFFFF", 2147483647},
      {"$80000000", -2147483647 - 1},
      {"-$80000000", -2147483647 - 1},
      {"$FFFFFFFF", -1},
      {"-$FFFFFFFF", 1},
      {"$0000000000FF", 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextToInteger(c.text), std::optional<int32_t>(c.value)) << "'" << c.text << "'";
  }
}

TEST(TextToIntegerTest, RefusesEverythingElse) {
  // Leading blanks are allowed, but not trailing ones, a tab, or a blank after the sign. The
  // digits must fit without their sign, so "-2147483648" is refused although the value exists;
  // $80000000 is the way to write it.
  const char* const cases[] = {
      "",           "   ",         "+",           "-",
      "$",          "-$",          "12a",         "12 ",
      "1 2",        "- 1",         "+-1",         "--1",
      "\t1",        "0x10",        "12$",         "1.0",
      "1E2",        "$G",          "$12G",        "$ 1",
      "2147483648", "-2147483648", "4294967296",  "99999999999999999999",
      "$100000000", "$FFFFFFFF0",  "-$100000000",
  };
  for (const char* text : cases) {
    EXPECT_EQ(TextToInteger(text), std::nullopt) << "'" << text << "'";
  }
}

TEST(TextToRealTest, ReadsTheRealForms) {
  struct Case {
    const char* text;
    double value;
  };
  // The exponent follows the integer rules, so $A is 10 and $FFFFFFFF is -1. The smallest positive
  // 6-byte real is 2^-128, about 2.94E-39: "2.9E-39" lies below it and gives 0, while "3E-39" is
  // kept.
  const Case cases[] = {
      {"5", 5.0},
      {"5.", 5.0},
      {".5", 0.5},
      {".", 0.0},
      {"-.", 0.0},
      {"+0", 0.0},
      {"  2.5", 2.5},
      {"+2.5", 2.5},
      {"-2.5", -2.5},
      {"000123.4500", Real(123.45)},
      {"1E2", 100.0},
      {"1e-2", Real(0.01)},
      {"1.5E+1", 15.0},
      {"5.e1", 50.0},
      {".E5", 0.0},
      {"0E63", 0.0},
      {"1E$A", 1e10},
      {"1E-$1", Real(0.1)},
      {"1E$FFFFFFFF", Real(0.1)},
      {"1E0000038", Real(1e38)},
      {"1E38", Real(1e38)},
      {"1.7014118346E38", Real(1.7014118346e38)},
      {"-1E38", -Real(1e38)},
      {"2.9E-39", 0.0},
      {"1E-63", 0.0},
      {"-1E-50", 0.0},
      {"3E-39", Real(3e-39)},
  };
  for (const Case& c : cases) {
    const std::optional<double> value = TextToReal(c.text);
    ASSERT_TRUE(value.has_value()) << "'" << c.text << "'";
    EXPECT_EQ(*value, c.value) << "'" << c.text << "'";
    // -0.0 compares equal to 0.0, so the comparison above cannot see the sign and it is tested
    // separately.
    EXPECT_FALSE(std::signbit(*value) && *value == 0.0) << "'" << c.text << "' gives -0";
  }
}

// The decimal value is rounded once, straight to the nearest 6-byte real,
// even where the nearest double lies on a midpoint between two of them.
TEST(TextToRealTest, RoundsTheDecimalValueToTheNearestSixByteReal) {
  struct Case {
    const char* text;
    double value;
  };
  // Near 1 the 6-byte reals are 2^-39 apart. The texts ending in 4 and 6 differ from the midpoint
  // by 1E-40, far less than a double can tell, so rounding to a double first would turn them into
  // ties and lose the direction.
  const Case cases[] = {
      {"0.1", std::ldexp(879609302221.0, -43)},
      // 1 + 2^-40 exactly is a midpoint: ties go to the even mantissa.
      {"1.0000000000009094947017729282379150390625", 1.0},
      {"1.0000000000009094947017729282379150390624", 1.0},
      {"1.0000000000009094947017729282379150390626", 1.0 + 0x1p-39},
      // 1 + 3 * 2^-40 is a midpoint with an odd mantissa below it.
      {"1.0000000000027284841053187847137451171875", 1.0 + 0x1p-38},
      {"1.0000000000027284841053187847137451171874", 1.0 + 0x1p-39},
      {"-1.0000000000009094947017729282379150390626", -(1.0 + 0x1p-39)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextToReal(c.text), std::optional<double>(c.value)) << c.text;
  }
}

TEST(TextToRealTest, RefusesMalformedAndTooLargeTexts) {
  // An exponent from -63 to 63 is well formed, yet "1E63" is refused for its size, while "1E-64"
  // is refused for the exponent itself. A point alone can stand before an exponent, but "E5" has
  // nothing there.
  const char* const cases[] = {
      "",          "   ",   "+",      "-",     "E5",   "e",     "+E1",          "1E",
      "1E+",       "1E-",   "1E 5",   "1E5 ",  "1 ",   "1.2.3", "1e2.5",        "$10",
      "1,5",       "..",    "1E64",   "1E-64", "1E63", "1E$40", "1E2147483648", "2E38",
      "1.7015E38", "-1E39", "1E38E1", "0.5x",  "++1",
  };
  for (const char* text : cases) {
    EXPECT_EQ(TextToReal(text), std::nullopt) << "'" << text << "'";
  }
}

TEST(RealToTextTest, FormatsAsTheFieldsShowIt) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  // Forty one-bits, the largest mantissa, with the largest exponent: just below 2^127.
  const double largest = 0x1.fffffffffep126;
  // Rounding happens twice, first to 12 significant digits and then to the decimals shown. 1.005
  // has no exact binary form, but its 12-digit form is 1.00500000000, which rounds up to 1.01.
  // 123456789012.5 already becomes 123456789013 in the first step, hence "123456789013.0". Any
  // negative count of decimals here gives the same exponent form, in which a blank holds the place
  // of a missing minus sign.
  const Case cases[] = {
      {0.0, 0, "0"},
      {0.0, 2, "0.00"},
      {5.0, 0, "5"},
      {-5.0, 3, "-5.000"},
      {3.14159, 2, "3.14"},
      {10000.0, 1, "10000.0"},
      {0.5, 0, "1"},
      // Half up at the last digit shown, on the 12-digit form.
      {2.5, 0, "3"},
      {-2.5, 0, "-3"},
      {0.125, 2, "0.13"},
      {1.005, 2, "1.01"},
      {-0.005, 2, "-0.01"},
      {0.000000000005, 11, "0.00000000001"},
      {0.000000000004, 11, "0.00000000000"},
      // Carries that add a digit in front.
      {0.999, 2, "1.00"},
      {9.95, 1, "10.0"},
      {99.999, 2, "100.00"},
      {999999.5, 0, "1000000"},
      // A negative value that rounds to zero keeps its sign.
      {-0.001, 2, "-0.00"},
      {-0.4, 0, "-0"},
      {-1e-30, 11, "-0.00000000000"},
      // Twelve significant digits, then zeros.
      {123456789012345.0, 2, "123456789012000.00"},
      {123456789012.5, 1, "123456789013.0"},
      {1.0 / 3.0, 11, "0.33333333333"},
      {1e38, 2, "100000000000000000000000000000000000000.00"},
      {largest, 11, "170141183460000000000000000000000000000.00000000000"},
      {-largest, 0, "-170141183460000000000000000000000000000"},
      // Decimals above 11 count as 11.
      {2.0 / 3.0, 12, "0.66666666667"},
      {2.0 / 3.0, 32767, "0.66666666667"},
      // Exponent notation.
      {1234.5, -1, " 1.2E+03"},
      {-1234.5, -1, "-1.2E+03"},
      {1.25, -1, " 1.3E+00"},
      {0.00012345, -5, " 1.2E-04"},
      {996000.0, -1, " 1.0E+06"},
      {0.0, -1, " 0.0E+00"},
      {1e-38, -1, " 1.0E-38"},
      {0x1p-128, -32768, " 2.9E-39"},
      {largest, -1, " 1.7E+38"},
  };
  for (const Case& c : cases) {
    // Fields hold 6-byte reals, so the value is cut to that precision before it is formatted.
    const double value = Real(c.value);
    EXPECT_EQ(RealToText(value, c.decimals), c.text) << c.value << " with " << c.decimals;
  }
}

// The kind table's reading of a number, which the selection compares with
// the values that cards hold: each number kind's as its fields read it, the
// real rounded to its 6 bytes so that it equals what a card stores; none
// for the string.
TEST(KindNumberOfTextTest, EachKindReadsAsItsFields) {
  EXPECT_EQ(KindInfo(FieldKind::kString).number_of_text, nullptr);
  struct Case {
    FieldKind kind;
    const char* text;
    std::optional<double> number;
  };
  const Case cases[] = {
      {FieldKind::kInteger, "42", 42},         {FieldKind::kInteger, " -7", -7},
      {FieldKind::kInteger, "$1E", 30},        {FieldKind::kInteger, "4.5", std::nullopt},
      {FieldKind::kPadded, "00007", 7},        {FieldKind::kPadded, "7 ", std::nullopt},
      {FieldKind::kSlider, "+12", 12},         {FieldKind::kSlider, "", std::nullopt},
      {FieldKind::kReal, "0.1", Real(0.1)},    {FieldKind::kReal, "-2.5E2", -250},
      {FieldKind::kReal, "1,5", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = KindInfo(c.kind).number_of_text;
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read(c.text), c.number);
  }
  const SixByteReal stored = EncodeSixByteReal(0.1).value();
  EXPECT_EQ(KindInfo(FieldKind::kReal).number_of_text("0.1"),
            NumberValue(FieldKind::kReal, stored.data(), stored.size()));
}

}  // namespace
}  // namespace vellix
