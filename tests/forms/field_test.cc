/*
 * Checks the string field in memory and on a simulated screen: its sizes, the conversion between
 * value bytes and strings, its layout and its editing. A value is a length byte followed by
 * characters in a buffer of Size bytes, while Len is the width shown and typed into. The
 * StringField constructor keeps the two in step, whereas LoadedStringField sets them separately,
 * so tests can make them disagree. Most tests run a table of cases that fill the value, call the
 * field, and compare raw bytes, screen cells or both.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless_device.h"
#include "forms/string_field.h"
#include "tests/support/headless_screen.h"

namespace vellix {
namespace {

struct Screen : test_support::HeadlessScreen {
  // Mode 3 serves as the colour default; the monochrome layout case passes 7 and expects other
  // attributes.
  explicit Screen(uint8_t mode = 3) : HeadlessScreen(mode) {}
};

// A string field built the way a loader builds one: members as a card file
// gives them, whatever they are.
class LoadedStringField : public StringField {
 public:
  LoadedStringField(int16_t x, int16_t y, int16_t size, std::string_view title, int16_t len) {
    // Size must be set before AllocateValue, which takes no argument and goes by the member. Len
    // plays no part in the allocation, so any value may follow.
    X = x;
    Y = y;
    Size = size;
    uint8_t* characters = AllocateTitle(static_cast<uint8_t>(title.size()));
    // An empty view may hold a null pointer, which memcpy does not accept even for zero bytes.
    if (!title.empty()) std::memcpy(characters, title.data(), title.size());
    AllocateValue();
    Len = len;
  }
};

void SetValue(StringField& field, std::string_view bytes) {
  // Keeps the copy inside the buffer. A failure leaves only this function, and the calling test
  // goes on. Bytes past the copied ones keep their old content.
  ASSERT_LE(bytes.size(), field.ValueSize());
  if (!bytes.empty()) std::memcpy(field.ValueBytes(), bytes.data(), bytes.size());
}

// A length byte, then the characters.
std::string Prefixed(std::string_view text) {
  // "abc" becomes 03 and the three characters. The length must fit one byte, so at most 255
  // characters.
  return static_cast<char>(text.size()) + std::string(text);
}

TEST(FieldTest, InitKeepsPlaceTitleAndExactSizes) {
  StringField field(2, 3, "Name:", 10);
  EXPECT_EQ(field.X, 2);
  EXPECT_EQ(field.Y, 3);
  EXPECT_EQ(field.Size, 11);
  EXPECT_EQ(field.Len, 10);
  EXPECT_EQ(field.TitleText(), "Name:");
  EXPECT_EQ(field.ValueSize(), 11u);
  ASSERT_NE(field.ValueBytes(), nullptr);
}

// The limit of 79 belongs to the constructor; a loaded title may use the full range of its length
// byte, as the next test shows.
TEST(FieldTest, InitCutsATitleTo79Characters) {
  const std::string title(100, 't');
  StringField field(1, 1, title, 5);
  EXPECT_EQ(field.TitleText(), title.substr(0, 79));
}

TEST(FieldTest, LoadedTitleMayHold255Characters) {
  const std::string title(255, 'T');
  LoadedStringField field(1, 1, 3, title, 2);
  EXPECT_EQ(field.TitleText(), title);
}

// Size is Len + 1 in 16 bits, so 32767 + 1 becomes -32768 and no buffer is left. PutStr still
// returns true although it has nowhere to store the text.
TEST(FieldTest, LenOf32767WrapsSizeAndLeavesNoValueBytes) {
  StringField field(1, 1, "", 32767);
  EXPECT_EQ(field.Size, -32768);
  EXPECT_EQ(field.ValueSize(), 0u);
  EXPECT_EQ(field.GetStr(), "");
  EXPECT_TRUE(field.PutStr("abc"));
}

TEST(FieldTest, ClearGivesTheEmptyString) {
  StringField field(1, 1, "", 4);
  SetValue(field, "\x04wxyz");
  field.Clear();
  // Compares all five bytes, because Clear must wipe the characters as well as the length byte.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(field.ValueBytes()), 5),
            std::string(5, '\0'));
  EXPECT_EQ(field.GetStr(), "");
}

TEST(FieldTest, StringConversions) {
  struct Case {
    const char* name;
    int16_t size;
    int16_t len;
    std::string value;   // bytes put into the value first (at most Size)
    std::string get;     // GetStr of that value
    std::string put;     // then PutStr of this text
    std::string stored;  // the value's bytes afterwards
  };
  // Both directions stop at Size - 1 characters and at 79. With Size 4 a length byte of 0xC8 (200)
  // yields only "xyz", and putting "" then resets the length but leaves those characters. With
  // Size 3, "abcdef" is stored as "ab" although Len is 10. Literals with a zero byte pass their
  // length explicitly, since the string would otherwise end there.
  const Case cases[] = {
      {"plain", 11, 10, Prefixed("abc"), "abc", "hello", Prefixed("hello")},
      {"length byte beyond the buffer", 4, 3, std::string("\xC8xyz", 4), "xyz", "",
       std::string("\x00xyz", 4)},
      {"put longer than the buffer", 3, 10, std::string("\x00", 1), "", "abcdef", Prefixed("ab")},
      {"size 1", 1, 0, std::string("\x07", 1), "", "abc", std::string("\x00", 1)},
      {"size 0", 0, 5, "", "", "abc", ""},
      {"negative size", -4, 5, "", "", "abc", ""},
      {"more than 79 characters", 101, 100, std::string("\x64").append(100, 'q'),
       std::string(79, 'q'), std::string(90, 'r'), std::string("\x4F").append(79, 'r')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedStringField field(1, 1, c.size, "T", c.len);
    SetValue(field, c.value);
    EXPECT_EQ(field.GetStr(), c.get);
    EXPECT_TRUE(field.PutStr(c.put));
    const auto* bytes = reinterpret_cast<const char*>(field.ValueBytes());
    // Only as many bytes as the case lists are compared; what lies behind them in a larger buffer
    // is left open.
    EXPECT_EQ(std::string(bytes, c.stored.size()), c.stored);
  }
}

TEST(FieldTest, LayoutAndColours) {
  struct Case {
    const char* name;
    uint8_t mode;
    int16_t x, y;
    std::string title;
    int16_t len;
    std::string value;  // the first bytes of the value, after Clear
    uint8_t title_attribute, value_attribute;
  };
  const Case cases[] = {
      {"titled", 3, 2, 3, "Name:", 10, Prefixed("Bob"), 0x30, 0x5E},
      {"untitled", 3, 5, 1, "", 6, Prefixed("hi"), 0x30, 0x5E},
      {"exactly Len characters", 3, 1, 25, "T", 3, Prefixed("abc"), 0x30, 0x5E},
      {"one short of Len", 3, 1, 24, "T", 4, Prefixed("abc"), 0x30, 0x5E},
      {"cleared", 3, 70, 10, "Age", 7, Prefixed(""), 0x30, 0x5E},
      {"monochrome", 7, 2, 3, "Name:", 10, Prefixed("Bob"), 0x70, 0x07},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen(c.mode);
    StringField field(c.x, c.y, c.title, c.len);
    // SetValue overwrites just the first bytes, so Clear gives the rest a known content.
    field.Clear();
    SetValue(field, c.value);
    field.Show();

    // For the first case the title starts in column 2, the value in 2 + 5 = 7, and the first
    // column after it is 7 + 10 = 17.
    const int value_column = c.x + static_cast<int>(c.title.size());
    // The cast keeps a length above 127 from turning negative where char is signed.
    const std::string text = c.value.substr(1, static_cast<uint8_t>(c.value[0]));
    const std::string row = screen.device.RowText(c.y);
    const std::string expected = c.title + text + std::string(c.len - text.size(), ' ');
    // Columns count from 1 but string positions from 0, hence the - 1. The spaces in the expected
    // text show that the value is padded to Len.
    EXPECT_EQ(row.substr(c.x - 1, expected.size()), expected);
    for (int column = c.x; column < value_column; ++column) {
      EXPECT_EQ(screen.device.AttributeAt(column, c.y), c.title_attribute) << column;
    }
    const int end = value_column + c.len;  // first column after the value
    for (int column = value_column; column < end; ++column) {
      EXPECT_EQ(screen.device.AttributeAt(column, c.y), c.value_attribute) << column;
    }
    // Column 80 is the last one, so a field that ends at the screen edge has no cell after it to
    // check. The "cleared" case just fits: 70 + 3 + 7 = 80.
    if (end <= 80) {
      EXPECT_EQ(screen.device.AttributeAt(end, c.y), 0x07) << "nothing after the value";
      EXPECT_EQ(screen.device.CursorColumn(), end);
    }
    if (c.x > 1) {
      EXPECT_EQ(screen.device.AttributeAt(c.x - 1, c.y), 0x07) << "nothing before";
    }
  }
}

TEST(FieldTest, ShowsOnlyTheBytesInsideADamagedValue) {
  Screen screen;
  LoadedStringField field(1, 2, 3, "V", 8);
  // The length byte claims 255 characters, but Size 3 leaves room for two; the rest of the Len
  // columns must be blank.
  SetValue(field, "\xFFxy");
  field.Show();
  EXPECT_EQ(screen.device.RowText(2).substr(0, 10), "Vxy       ");
}

TEST(FieldTest, DamagedFieldsEditWithinTheirBuffers) {
  struct Case {
    const char* name;
    int16_t size;
    int16_t len;
    std::string stored;  // value bytes after typing "abc" and Enter
  };
  // Typing stops at the smaller of Len and Size - 1, and at nothing when that is below zero. Size
  // 3 with Len 10 keeps "ab" and drops the "c"; Size 4 with Len 2000 takes all three characters.
  const Case cases[] = {
      {"size 0", 0, 5, ""},
      {"negative size", -7, 5, ""},
      {"size below Len + 1", 3, 10, Prefixed("ab")},
      {"negative Len", 10, -3, std::string(10, '\0')},
      {"huge Len", 4, 2000, Prefixed("abc")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    LoadedStringField field(1, 1, c.size, "F", c.len);
    field.Clear();
    field.Show();
    screen.device.PushKeys("abc\r");
    EXPECT_EQ(field.Edit(), KeyEnter);
    // Here the expected bytes cover the whole buffer, so the sizes must agree before that many
    // bytes are read from it.
    ASSERT_EQ(field.ValueSize(), c.stored.size());
    const auto* bytes = reinterpret_cast<const char*>(field.ValueBytes());
    EXPECT_EQ(std::string(bytes, c.stored.size()), c.stored);
  }
}

}  // namespace
}  // namespace vellix
