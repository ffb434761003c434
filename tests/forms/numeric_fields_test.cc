/*
 * Tests the integer, padded integer and real fields from conversion to editing. PutStr converts a
 * text, checks it and stores binary bytes; GetStr turns the bytes back into text, and Show and
 * Edit work with that text. The helpers read and write the value bytes directly, so a test can set
 * up values that PutStr would refuse and see exactly what was stored. The last part gives fields a
 * wrong number of value bytes, as a damaged file might, and checks that they stay inside their
 * buffer.
 */
#include "forms/numeric_fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/headless_device.h"
#include "forms/colour_scheme.h"
#include "forms/key_codes.h"
#include "forms/number_text.h"
#include "forms/six_byte_real.h"
#include "streams/byte_coding.h"
#include "tests/support/headless_screen.h"

namespace vellix {
namespace {

struct Screen : test_support::HeadlessScreen {
  int Beeps() const {
    int beeps = 0;
    // Only tones of 500 hertz count as beeps.
    for (const auto& tone : device.Tones()) beeps += tone.hertz == 500 ? 1 : 0;
    return beeps;
  }
  // Columns first to first + count - 1 of the row.
  std::string Cells(int first, int row, int count) const {
    // Screen columns count from 1 and string positions from 0.
    return device.RowText(row).substr(static_cast<std::size_t>(first - 1),
                                      static_cast<std::size_t>(count));
  }
};

int32_t StoredInteger(const IntegerField& field) {
  return GetInt32(field.ValueBytes());
}

void StoreInteger(IntegerField& field, int32_t value) {
  // Writing the bytes directly passes by PutStr and its range check, so a test can store any
  // value.
  PutInt32(field.ValueBytes(), value);
}

SixByteReal StoredReal(const RealField& field) {
  SixByteReal bytes;
  // The copy takes six bytes, so the field must have at least that many.
  std::memcpy(bytes.data(), field.ValueBytes(), bytes.size());
  return bytes;
}

SixByteReal RealOf(std::string_view text) {
  // Both conversions must succeed, so the text has to be a valid real within range.
  return EncodeSixByteReal(TextToReal(text).value()).value();
}

TEST(IntegerFieldTest, PutStrTakesConvertedTextsInRange) {
  struct Case {
    const char* text;
    bool taken;
    int32_t stored;  // after the case, starting from 7
  };
  // Both limits belong to the range, so 1 and 100 are taken while 0 and 101 are not. "$FFFFFFFF"
  // is a valid number but means -1, which the range refuses. After a refusal the 7 stored
  // beforehand is still there.
  const Case cases[] = {
      {"12", true, 12},        {"   12", true, 12}, {"+12", true, 12}, {"$0C", true, 12},
      {"1", true, 1},          {"100", true, 100},  {"0", false, 7},   {"101", false, 7},
      {"", false, 7},          {"12a", false, 7},   {"12 ", false, 7}, {"-5", false, 7},
      {"$FFFFFFFF", false, 7},
  };
  for (const Case& c : cases) {
    IntegerField field(1, 1, "N:", 6, 1, 100);
    StoreInteger(field, 7);
    EXPECT_EQ(field.PutStr(c.text), c.taken) << "'" << c.text << "'";
    EXPECT_EQ(StoredInteger(field), c.stored) << "'" << c.text << "'";
  }
}

TEST(IntegerFieldTest, FullRangeRefusesOnlyTheLowestDecimal) {
  // The range allows every 32-bit value, so "-2147483648" fails in the conversion, which does not
  // take those digits in decimal. The hexadecimal form stores the same number, and GetStr then
  // gives a text that PutStr would refuse.
  IntegerField field(1, 1, "", 11, -2147483647 - 1, 2147483647);
  EXPECT_TRUE(field.PutStr("-2147483647"));
  EXPECT_EQ(field.GetStr(), "-2147483647");
  EXPECT_FALSE(field.PutStr("-2147483648"));
  EXPECT_EQ(StoredInteger(field), -2147483647);
  EXPECT_TRUE(field.PutStr("$80000000"));
  EXPECT_EQ(field.GetStr(), "-2147483648");
}

TEST(IntegerFieldTest, GetStrAndPaddedGetStr) {
  struct Case {
    int32_t value;
    const char* plain;
    const char* padded;
  };
  // Zeros fill the text up to five characters and go in front of the sign too, so "-5" becomes
  // "000-5"; a text of five or more is left alone. The limits are 0 and 0, yet other values are
  // shown, because GetStr does not look at the range.
  const Case cases[] = {
      {0, "0", "00000"},
      {42, "42", "00042"},
      {-5, "-5", "000-5"},
      {12345, "12345", "12345"},
      {123456, "123456", "123456"},
      {-1234, "-1234", "-1234"},
      {-2147483647 - 1, "-2147483648", "-2147483648"},
  };
  for (const Case& c : cases) {
    IntegerField plain(1, 1, "", 5, 0, 0);
    PaddedIntegerField padded(1, 1, "", 5, 0, 0);
    StoreInteger(plain, c.value);
    StoreInteger(padded, c.value);
    EXPECT_EQ(plain.GetStr(), c.plain) << c.value;
    EXPECT_EQ(padded.GetStr(), c.padded) << c.value;
  }
}

TEST(PaddedIntegerFieldTest, TakesOnlyTextsOfFiveCharacters) {
  struct Case {
    const char* text;
    bool taken;
    int32_t stored;  // starting from 7
  };
  // The length is counted on the text as typed, with leading blanks and the sign: "  042" and
  // "-0005" have five characters, "00042 " has six.
  const Case cases[] = {
      {"00042", true, 42},
      {"  042", true, 42},
      {"-0005", true, -5},
      {"99999", true, 99999},
      {"42", false, 7},
      {"000042", false, 7},
      {"", false, 7},
      // The text -5 shows as cannot be typed back: the sign is not in front.
      {"000-5", false, 7},
      {"00042 ", false, 7},
  };
  for (const Case& c : cases) {
    PaddedIntegerField field(1, 1, "", 5, -99999, 99999);
    StoreInteger(field, 7);
    EXPECT_EQ(field.PutStr(c.text), c.taken) << "'" << c.text << "'";
    EXPECT_EQ(StoredInteger(field), c.stored) << "'" << c.text << "'";
  }
}

TEST(RealFieldTest, PutStrTestsTheWidthOfTheFormattedValue) {
  struct Case {
    const char* text;
    bool taken;
    const char* shown;  // GetStr afterwards, starting from 1.00
  };
  // The width test uses the value as it will be shown. "99.999" rounds to "100.00" and "-10"
  // becomes "-10.00", six characters each, so Len 5 refuses them. "1.00000000001" is thirteen
  // characters long as typed but shows as "1.00" and is taken.
  const Case cases[] = {
      {"99.99", true, "99.99"},
      {"-9.99", true, "-9.99"},
      {"  7", true, "7.00"},
      {".", true, "0.00"},
      {"1E1", true, "10.00"},
      {"-0.001", true, "-0.00"},
      {"100", false, "1.00"},
      {"99.999", false, "1.00"},
      {"-10", false, "1.00"},
      {"abc", false, "1.00"},
      {"", false, "1.00"},
      {"1E39", false, "1.00"},
      {"1.00000000001", true, "1.00"},
  };
  for (const Case& c : cases) {
    RealField field(1, 1, "", 5, 2);
    ASSERT_TRUE(field.PutStr("1"));
    EXPECT_EQ(field.PutStr(c.text), c.taken) << "'" << c.text << "'";
    EXPECT_EQ(field.GetStr(), c.shown) << "'" << c.text << "'";
  }
}

TEST(RealFieldTest, StoresTheConvertedValueNotItsText) {
  RealField field(1, 1, "", 10, 2);
  ASSERT_TRUE(field.PutStr("3.14159"));
  // The stored value keeps the digits beyond the two decimals; rounding happens in GetStr.
  EXPECT_EQ(StoredReal(field), RealOf("3.14159"));
  EXPECT_EQ(field.GetStr(), "3.14");
  // Longer than Len as typed, but its formatted form fits.
  ASSERT_TRUE(field.PutStr("0.0000000000001234"));
  EXPECT_EQ(DecodeSixByteReal(StoredReal(field)), *TextToReal("1.234E-13"));
}

TEST(RealFieldTest, DecimalsDecideTheText) {
  struct Case {
    int16_t decimals;
    const char* text;
    const char* shown;
  };
  // The text follows RealToText: more than 11 decimals count as 11, and a negative number selects
  // the exponent form.
  const Case cases[] = {
      {0, "2.5", "3"},
      {0, "-2.5", "-3"},
      {11, "0.1", "0.10000000000"},
      {14, "0.1", "0.10000000000"},
      {-1, "1234.5", " 1.2E+03"},
      {-1, "-0.00015", "-1.5E-04"},
  };
  for (const Case& c : cases) {
    RealField field(1, 1, "", 20, c.decimals);
    ASSERT_TRUE(field.PutStr(c.text)) << c.text;
    EXPECT_EQ(field.GetStr(), c.shown) << c.text << " with " << c.decimals;
  }
}

TEST(NumericFieldTest, ClearGivesZero) {
  IntegerField integer(1, 1, "", 5, 1, 100);
  PaddedIntegerField padded(1, 1, "", 5, 1, 100);
  RealField real(1, 1, "", 5, 2);
  StoreInteger(integer, 55);
  StoreInteger(padded, 55);
  ASSERT_TRUE(real.PutStr("-1.5"));
  // Clear stores zero without asking the range, so a field limited to 1 to 100 can hold a 0 that
  // PutStr would refuse.
  integer.Clear();
  padded.Clear();
  real.Clear();
  EXPECT_EQ(integer.GetStr(), "0");
  EXPECT_EQ(padded.GetStr(), "00000");
  EXPECT_EQ(real.GetStr(), "0.00");
  EXPECT_EQ(StoredReal(real), SixByteReal{});
}

TEST(NumericFieldTest, ShowRightAlignsTheNumberAfterTheTitle) {
  struct Case {
    const char* name;
    int32_t value;
    int16_t len;
    bool padded;
    const char* cells;  // from the title's column, 12 cells
  };
  // Len is a minimum width for the number: "42" in 6 cells gets four blanks in front, while
  // "123456" with Len 3 is written in full. The zeros come from the text itself, so a padded -5 in
  // 7 cells is two blanks and "000-5".
  const Case cases[] = {
      {"right-aligned", 42, 6, false, "Qty:    42  "},
      {"exactly Len", -1234, 5, false, "Qty:-1234   "},
      {"longer than Len, written whole", 123456, 3, false, "Qty:123456  "},
      {"padded, longer than Len", 42, 2, true, "Qty:00042   "},
      {"padded in a wider field", -5, 7, true, "Qty:  000-5 "},
      {"Len 0", 7, 0, false, "Qty:7       "},
  };
  for (const Case& c : cases) {
    Screen screen;
    PaddedIntegerField padded(3, 2, "Qty:", c.len, 0, 0);
    IntegerField plain(3, 2, "Qty:", c.len, 0, 0);
    // Both branches name existing objects, so this binds a reference to one of them and copies
    // nothing. The virtual calls still reach the padded field's own text.
    IntegerField& field = c.padded ? padded : plain;
    StoreInteger(field, c.value);
    field.Show();
    EXPECT_EQ(screen.Cells(3, 2, 12), c.cells) << c.name;
    // The title starts in column 3 and has 4 characters. With Len 6 the number fills columns 7 to
    // 12, and the cursor stops at 3 + 4 + 6 = 13.
    const int end = 3 + 4 + std::max<int>(c.len, static_cast<int>(field.GetStr().size()));
    EXPECT_EQ(screen.device.CursorColumn(), end) << c.name;
    EXPECT_EQ(screen.device.AttributeAt(3, 2), ColourScheme[2]) << c.name;
    EXPECT_EQ(screen.device.AttributeAt(7, 2), ColourScheme[3]) << c.name;
    EXPECT_EQ(screen.device.AttributeAt(end - 1, 2), ColourScheme[3]) << c.name;
    // Nothing is drawn after the number.
    EXPECT_EQ(screen.device.AttributeAt(end, 2), screen.console.StartAttribute()) << c.name;
  }
}

TEST(NumericFieldEditTest, OutOfRangeIsRefusedWithBeepUntilCorrected) {
  Screen screen;
  IntegerField field(1, 4, "N:", 6, 1, 100);
  field.Clear();
  field.Show();
  EXPECT_EQ(screen.Cells(1, 4, 8), "N:     0");
  // Clear stored 0, which is below the range, so Enter on the unchanged text is the first refusal.
  // "500" is the second and puts the cursor back at the start, which is why End has to come before
  // Backspace. That leaves "50", and Down stores it.
  screen.device.PushKey(KeyEnter);
  screen.device.PushKey(KeyClearLine);
  screen.device.PushKeys("500");
  screen.device.PushKey(KeyEnter);
  screen.device.PushKey(KeyEnd);
  screen.device.PushKey(KeyBackspace);
  screen.device.PushKey(KeyDown);
  EXPECT_EQ(field.Edit(), KeyDown);
  EXPECT_EQ(screen.Beeps(), 2);
  EXPECT_EQ(StoredInteger(field), 50);
  EXPECT_EQ(screen.Cells(1, 4, 8), "N:    50");
}

// A refused text says on row 25 what the field takes, until the next key;
// that key gives the row back as it was and is taken as usual.
TEST(NumericFieldEditTest, RefusedTextSaysWhatTheFieldTakes) {
  IntegerField born(3, 6, "Born:     ", 6, 1900, 2100);
  PaddedIntegerField code(3, 8, "Code:     ", 5, 0, 99999);
  RealField balance(3, 10, "Balance:  ", 12, 2);
  struct Case {
    // A reference to the common base lets one table drive the three kinds of field.
    TextField& field;
    std::string_view refused;
    std::string_view message;
    std::string_view taken;
  } cases[] = {
      {born, "0", " Born: a whole number from 1900 to 2100", "1961"},
      {code, "42", " Code: five digits, 00000 to 99999", "00042"},
      {balance, "1,5", " Balance: a number of at most 12 characters", "1.25"},
  };
  // The blank after \xB3 ends the escape; an F directly behind it would be read as one more
  // hexadecimal digit.
  const std::string prompt = "  Edit  \xB3 F2-To Accept  Esc-To Cancel";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Screen screen;
    c.field.Clear();
    // Row 25 as the browser leaves it while a card is edited.
    const auto show_prompt = [&] {
      SetColour(1);
      MoveCursor(1, 25);
      WriteText(prompt);
      ClearToEndOfLine();
    };
    show_prompt();
    // Taken before the edit, so the row can be compared once the message has gone.
    const std::string before = screen.device.RowText(25);

    screen.device.PushKeys(c.refused);
    screen.device.PushKey(KeyEnter);
    // The queue is empty after the refused Enter, so Edit throws while it waits, and the message
    // can be examined on the screen.
    EXPECT_THROW(c.field.Edit(), HeadlessDevice::ScriptExhausted);
    EXPECT_EQ(screen.device.RowText(25),
              std::string(c.message) + std::string(80 - c.message.size(), ' '));
    for (int column = 1; column <= 80; ++column)
      EXPECT_EQ(screen.device.AttributeAt(column, 25), ColourScheme[1]) << column;
    EXPECT_EQ(screen.Beeps(), 1);

    // The edit above ended at the test's missing key, the message still up.
    show_prompt();
    screen.device.PushKeys(c.refused);
    screen.device.PushKey(KeyEnter);
    // This is the key after the refusal. It must take the message away and also clear the refused
    // text, or the new characters would be mixed with the old ones.
    screen.device.PushKey(KeyClearLine);
    screen.device.PushKeys(c.taken);
    screen.device.PushKey(KeyEnter);
    EXPECT_EQ(c.field.Edit(), KeyEnter);
    EXPECT_EQ(c.field.GetStr(), c.taken);
    EXPECT_EQ(screen.device.RowText(25), before);
    EXPECT_EQ(screen.device.AttributeAt(1, 25), ColourScheme[1]);
  }
}

TEST(NumericFieldEditTest, PaddedValueLeftUnchangedIsStoredAgain) {
  Screen screen;
  PaddedIntegerField field(1, 1, "#", 5, 0, 99999);
  StoreInteger(field, 42);
  // The editor starts from "00042", which has the five characters PutStr wants, so Enter alone is
  // accepted.
  screen.device.PushKey(KeyEnter);
  EXPECT_EQ(field.Edit(), KeyEnter);
  EXPECT_EQ(StoredInteger(field), 42);
  EXPECT_EQ(screen.Beeps(), 0);
  EXPECT_EQ(screen.Cells(1, 1, 6), "#00042");

  // Two characters are not five: refused until the user gives up.
  screen.device.PushKeys("42");
  screen.device.PushKey(KeyEnter);
  screen.device.PushKey(KeyEscape);
  EXPECT_EQ(field.Edit(), KeyEscape);
  EXPECT_EQ(screen.Beeps(), 1);
  EXPECT_EQ(StoredInteger(field), 42);
}

TEST(NumericFieldEditTest, RealLeftUnchangedStoresTheValueAsShown) {
  Screen screen;
  RealField field(1, 1, "Pi ", 7, 2);
  screen.device.PushKeys("3.14159");
  screen.device.PushKey(KeyEnter);
  EXPECT_EQ(field.Edit(), KeyEnter);
  EXPECT_EQ(StoredReal(field), RealOf("3.14159"));
  EXPECT_EQ(screen.Cells(1, 1, 10), "Pi    3.14");

  // Nothing is typed this time, so the editor hands back the shown text "3.14", and the digits
  // behind it are lost from the stored value.
  screen.device.PushKey(KeyEnter);
  EXPECT_EQ(field.Edit(), KeyEnter);
  EXPECT_EQ(StoredReal(field), RealOf("3.14"));
  EXPECT_EQ(screen.Beeps(), 0);
}

// A field loaded from a damaged file may have fewer (or more) value bytes
// than its kind needs; a loader sets Size before allocating the value.
template <typename Kind>
class SizedField : public Kind {
 public:
  template <typename... Args>
  SizedField(int16_t size, Args... args) : Kind(args...) {
    // The base class depends on the template parameter, so its members are found only through
    // this->.
    this->Size = size;
    this->AllocateValue();
    // The filler marks bytes that a later store leaves alone. A size of zero or less is skipped,
    // since a negative one would turn into a huge length.
    if (size > 0) std::memset(this->ValueBytes(), 0xEE, static_cast<std::size_t>(size));
  }
  std::vector<uint8_t> Bytes() const {
    return {this->ValueBytes(), this->ValueBytes() + this->ValueSize()};
  }
};

TEST(NumericFieldSizeTest, StaysInsideItsValueBuffer) {
  // 258 is 0x0102 and is stored low byte first, so two bytes are enough for it. -1 keeps just FF
  // FF, and with the missing upper bytes read as zero it comes back as 65535.
  SizedField<IntegerField> two(2, int16_t{1}, int16_t{1}, "", int16_t{11}, -2147483647 - 1,
                               2147483647);
  EXPECT_TRUE(two.PutStr("258"));
  EXPECT_EQ(two.Bytes(), (std::vector<uint8_t>{0x02, 0x01}));
  EXPECT_EQ(two.GetStr(), "258");
  EXPECT_TRUE(two.PutStr("-1"));
  EXPECT_EQ(two.GetStr(), "65535");

  // With no value bytes PutStr still accepts a valid text, but nothing is kept and GetStr reads
  // zero.
  SizedField<PaddedIntegerField> none(0, int16_t{1}, int16_t{1}, "", int16_t{5}, 0, 99999);
  EXPECT_TRUE(none.PutStr("00042"));
  EXPECT_EQ(none.GetStr(), "00000");
  none.Clear();

  // A store writes the four bytes an integer needs and leaves the filler behind them, whereas
  // Clear sets the whole buffer to zero.
  SizedField<IntegerField> eight(8, int16_t{1}, int16_t{1}, "", int16_t{5}, 0, 99999);
  EXPECT_TRUE(eight.PutStr("258"));
  EXPECT_EQ(eight.Bytes(), (std::vector<uint8_t>{0x02, 0x01, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}));
  eight.Clear();
  EXPECT_EQ(eight.Bytes(), std::vector<uint8_t>(8, 0));

  SizedField<RealField> three(3, int16_t{1}, int16_t{1}, "", int16_t{10}, int16_t{2});
  // The missing bytes read as zero, the top fraction bits and the sign
  // among them.
  EXPECT_TRUE(three.PutStr("-2.5"));
  // The exponent byte comes first and is kept: 0x82 is 129 + 1, for a value from 2 up to 4. Sign
  // and fraction are in the missing bytes, so -2.5 reads back as 2.00.
  EXPECT_EQ(three.Bytes(), (std::vector<uint8_t>{0x82, 0x00, 0x00}));
  EXPECT_EQ(three.GetStr(), "2.00");

  SizedField<RealField> one(1, int16_t{1}, int16_t{1}, "", int16_t{10}, int16_t{1});
  // -3 has the same exponent as -2.5, so its one remaining byte also reads as 2.
  EXPECT_TRUE(one.PutStr("-3"));
  EXPECT_EQ(one.Bytes(), (std::vector<uint8_t>{0x82}));
  EXPECT_EQ(one.GetStr(), "2.0");
}

}  // namespace
}  // namespace vellix
