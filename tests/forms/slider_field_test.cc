/*
 * Tests the slider field on a headless screen: how a value becomes a block on a drawn scale, which
 * colours the parts take, and how keys move the choice. Most of the editing tests follow one path:
 * SetStored puts a value into the field's bytes, keys are queued on the device, Edit consumes them
 * and returns the key that ended it, and StoredValue shows what was kept. The keys must be queued
 * before Edit, because waiting on an empty queue throws. Limits of the 16-bit range and odd deltas
 * are covered for both drawing and stepping.
 */
#include "forms/slider_field.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/headless_device.h"
#include "forms/colour_scheme.h"
#include "forms/key_codes.h"
#include "tests/support/headless_screen.h"

namespace vellix {
namespace {

struct Screen : test_support::HeadlessScreen {};

constexpr char kShade = static_cast<char>(176);
constexpr char kBlock = static_cast<char>(219);

// A scale of `cells` shade cells with the block in `block` (1-based; 0 for
// none).
std::string Scale(int cells, int block) {
  std::string scale(static_cast<std::size_t>(cells), kShade);
  if (block > 0) scale[static_cast<std::size_t>(block - 1)] = kBlock;
  return scale;
}

// Writes the two value bytes directly, low byte first, so a test can start from a value outside
// Min to Max. For example, 300 is stored as 0x2C, 0x01 and -3 as 0xFD, 0xFF.
void SetStored(SliderField& slider, int16_t value) {
  uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  std::memcpy(slider.ValueBytes(), bytes, 2);
}

// The slider sits at (2, 3) of the whole screen; the row is first filled
// with '.', so that the test sees every character the drawing changed.
std::string Drawn(Screen& screen, const SliderField& slider, int16_t value) {
  MoveCursor(1, 3);
  WriteText(std::string(80, '.'));
  slider.ShowValue(value);
  return screen.device.RowText(3);
}

// The row as drawn; a slider longer than the row goes on in the next one.
std::string Row(std::string_view title, std::string_view rest) {
  std::string row = std::string(".").append(title).append(rest);
  row.resize(80, '.');
  return row;
}

TEST(SliderFieldTest, InitHasSizeTwoAndTheRange) {
  SliderField slider(2, 3, "Volume", 0, 10, 2);
  EXPECT_EQ(slider.Size, 2);
  EXPECT_EQ(slider.ValueSize(), 2u);
  EXPECT_EQ(slider.TitleText(), "Volume");
  EXPECT_EQ(slider.Min, 0);
  EXPECT_EQ(slider.Max, 10);
  EXPECT_EQ(slider.Delta, 2);
}

// The scale has (Max - Min) / Delta + 1 cells, at most 79, and the block stands in cell (value -
// Min) / Delta + 1, both with whole division. For 0 to 10 by 3 that is 10 / 3 + 1 = 4 cells; 9
// falls in cell 4, while 12 would need cell 5 and gets no block. The differences can reach 65535,
// so they do not fit in 16 bits.
TEST(SliderFieldTest, ShowValueDrawsTitleRangeAndScaleAndNothingElse) {
  const std::string max16 = std::to_string(INT16_MAX), min16 = std::to_string(INT16_MIN);
  struct Case {
    const char* name;
    int16_t min, max, delta, value;
    std::string rest;  // everything after the title
  } cases[] = {
      {"delta 2, value 4 in cell 3", 0, 10, 2, 4, " 0 " + Scale(6, 3) + " 10 "},
      {"delta 2, Clear's 5 in cell 3", 0, 10, 2, 5, " 0 " + Scale(6, 3) + " 10 "},
      {"delta 2, Min in cell 1", 0, 10, 2, 0, " 0 " + Scale(6, 1) + " 10 "},
      {"delta 2, Max in the last cell", 0, 10, 2, 10, " 0 " + Scale(6, 6) + " 10 "},
      {"delta 3, 9 in the last cell", 0, 10, 3, 9, " 0 " + Scale(4, 4) + " 10 "},
      {"delta 3, 12 past the scale", 0, 10, 3, 12, " 0 " + Scale(4, 0) + " 10 "},
      {"value before the first cell", 10, 20, 1, 5, " 10 " + Scale(11, 0) + " 20 "},
      {"negative range", -4, -1, 1, -3, " -4 " + Scale(4, 2) + " -1 "},
      {"one cell", 7, 7, 1, 7, " 7 " + Scale(1, 1) + " 7 "},
      // Outside the data model: only a damaged file holds these.
      {"delta 0 counts as 1", 0, 3, 0, 2, " 0 " + Scale(4, 3) + " 3 "},
      {"negative delta counts as 1", 0, 3, -5, 1, " 0 " + Scale(4, 2) + " 3 "},
      {"max below min: no cells", 5, 1, 1, 3, " 5  1 "},
      {"whole 16-bit range: 79 cells", INT16_MIN, INT16_MAX, 1, INT16_MIN,
       " " + min16 + " " + Scale(79, 1) + " " + max16 + " "},
      {"cell beyond the 79 drawn", INT16_MIN, INT16_MAX, 1, 0,
       " " + min16 + " " + Scale(79, 0) + " " + max16 + " "},
      {"far before the first cell", INT16_MAX, INT16_MAX, 1, INT16_MIN,
       " " + max16 + " " + Scale(1, 0) + " " + max16 + " "},
  };
  for (const Case& c : cases) {
    Screen screen;
    SliderField slider(2, 3, "Vol", c.min, c.max, c.delta);
    EXPECT_EQ(Drawn(screen, slider, c.value), Row("Vol", c.rest)) << c.name;
  }
}

// Title in entry 2; range, scale and the blanks between them in entry 3;
// nothing else on the row touched; in both screen modes.
TEST(SliderFieldTest, ShowUsesColourEntriesAndTheStoredValue) {
  for (const uint8_t mode : {uint8_t{3}, uint8_t{7}}) {
    test_support::HeadlessScreen screen(mode);
    HeadlessDevice& device = screen.device;
    Console& console = screen.console;
    // Mode 3 takes its colours from entries 2 and 3, mode 7 from entries 6 and 7.
    const int offset = mode == 3 ? 0 : 4;
    SliderField slider(2, 3, "Vol", 0, 10, 2);
    SetStored(slider, 4);
    slider.Show();
    EXPECT_EQ(device.RowText(3).substr(0, 17), " Vol 0 " + Scale(6, 3) + " 10 ") << +mode;
    // The title fills columns 2 to 4. The range and scale take 3 + 6 + 4 = 13 columns, 5 to 17;
    // the columns outside must keep the starting attribute.
    for (int column = 1; column <= 80; ++column) {
      const uint8_t expected = column >= 2 && column <= 4    ? ColourScheme[2 + offset]
                               : column >= 5 && column <= 17 ? ColourScheme[3 + offset]
                                                             : console.StartAttribute();
      EXPECT_EQ(device.AttributeAt(column, 3), expected)
          << "mode " << +mode << " column " << column;
    }
  }
}

// Clear stores (Max - Min) / 2, rounded toward zero, without adding Min: 10 to 20 gives 5, which
// lies below the range, and 0 to 7 gives 3. The span must be worked out in more than 16 bits, as
// -32768 to 32767 spans 65535 and gives 32767.
TEST(SliderFieldTest, ClearTakesHalfTheSpanNotTheMiddle) {
  struct Case {
    int16_t min, max, expected;
  } cases[] = {
      {0, 10, 5},
      {10, 20, 5},
      {-10, 10, 10},
      {0, 7, 3},
      {20, 10, -5},
      {INT16_MIN, INT16_MAX, INT16_MAX},
      {INT16_MAX, INT16_MIN, -INT16_MAX},
  };
  for (const Case& c : cases) {
    SliderField slider(1, 1, "", c.min, c.max, 1);
    slider.Clear();
    EXPECT_EQ(slider.StoredValue(), c.expected) << c.min << ".." << c.max;
  }
}

// Each step tests the value before it moves, not the result: from 9, below Max 10, a Delta of 3
// gives 12, and from 12 Right does nothing more. Left mirrors this at Min. Only the 16-bit limits
// cut a step short: 32750 + 50 would be 32800 and becomes 32767.
TEST(SliderFieldTest, EditStepsEndsAndStores) {
  const std::string left = "\x13", right = "\x04", home = "\x01", end = "\x06", restore = "\x12",
                    enter = "\r", esc = "\x1B", accept = "\n", up = "\x05", down = "\x18";
  struct Case {
    const char* name;
    int16_t min, max, delta, stored;
    std::string keys;
    // The key that Edit must return, so the caller can tell how the field was left.
    KeyCode ending;
    int16_t expected;
  } cases[] = {
      {"Home gives Min", 0, 10, 2, 4, home + enter, KeyEnter, 0},
      {"End gives Max", 0, 10, 2, 4, end + accept, KeyAccept, 10},
      {"Left and Right by Delta", 0, 10, 2, 4, right + right + left + down, KeyDown, 6},
      {"Right past Max unclamped", 0, 10, 3, 9, right + up, KeyUp, 12},
      {"Right above Max stays", 0, 10, 3, 12, right + enter, KeyEnter, 12},
      {"Left from above Max", 0, 10, 3, 12, left + enter, KeyEnter, 9},
      {"Left at Min stays", 0, 10, 2, 0, left + enter, KeyEnter, 0},
      {"Left below Min stays", 10, 20, 1, 5, left + enter, KeyEnter, 5},
      {"Right from below Min", 10, 20, 1, 5, right + enter, KeyEnter, 6},
      {"Restore gives the stored value", 0, 10, 2, 4, end + restore + enter, KeyEnter, 4},
      {"Escape keeps the stored value", 0, 10, 2, 4, home + right + esc, KeyEscape, 4},
      // Sound sliders whose steps would leave the 16-bit range: the step
      // stops at the limit, and the next step tests the value there.
      {"Right stops at 32767", INT16_MIN, INT16_MAX, 30000, 30000, right + right + enter, KeyEnter,
       INT16_MAX},
      {"Left stops at -32768", INT16_MIN, INT16_MAX, 30000, -30000, left + left + enter, KeyEnter,
       INT16_MIN},
      {"Right from the last cell stops at 32767", 32700, INT16_MAX, 50, 32750, right + enter,
       KeyEnter, INT16_MAX},
      {"Left from the first cell stops at -32768", INT16_MIN, 0, 1000, -32500, left + enter,
       KeyEnter, INT16_MIN},
      {"Right below 32767 is a whole Delta", 32700, INT16_MAX, 50, 32716, right + enter, KeyEnter,
       32766},
      // Outside the data model.
      {"delta 0 steps by 1", 0, 10, 0, 4, right + enter, KeyEnter, 5},
      {"negative delta steps by 1", 0, 10, -3, 4, left + enter, KeyEnter, 3},
  };
  for (const Case& c : cases) {
    Screen screen;
    SliderField slider(2, 3, "Vol", c.min, c.max, c.delta);
    SetStored(slider, c.stored);
    screen.device.PushKeys(c.keys);
    EXPECT_EQ(slider.Edit(), c.ending) << c.name;
    EXPECT_EQ(slider.StoredValue(), c.expected) << c.name;
    EXPECT_TRUE(screen.device.Tones().empty()) << c.name;
    // Nothing may be left over: a key still queued would mean that Edit ended too early.
    EXPECT_EQ(screen.device.PendingKeys(), 0u) << c.name;
  }
}

TEST(SliderFieldTest, OtherKeysBeepAndChangeNothing) {
  Screen screen;
  SliderField slider(2, 3, "Vol", 0, 10, 2);
  SetStored(slider, 4);
  screen.device.PushKeys("a 7");
  screen.device.PushKey(KeyBackspace);
  screen.device.PushKey(KeyClearLine);
  screen.device.PushExtended(scan::kDelete);
  screen.device.PushExtended(scan::kInsert);
  screen.device.PushKey('\r');
  EXPECT_EQ(slider.Edit(), KeyEnter);
  EXPECT_EQ(slider.StoredValue(), 4);
  // One tone for each refused key: three characters, two control keys and two extended keys. Enter
  // adds none.
  EXPECT_EQ(screen.device.Tones().size(), 7u);
}

TEST(SliderFieldTest, EditDrawsEachChoiceWithTheCursorOnMin) {
  Screen screen;
  SliderField slider(2, 3, "Vol", 0, 10, 2);
  SetStored(slider, 4);
  // Right moves the choice from 4 to 6, which is cell 6 / 2 + 1 = 4.
  screen.device.PushKeys("\x04");
  // The script runs out while the slider waits for the second key.
  EXPECT_THROW(slider.Edit(), HeadlessDevice::ScriptExhausted);
  EXPECT_EQ(screen.device.RowText(3).substr(1, 13), "Vol 0 " + Scale(6, 4) + " ");
  // Column 6 holds the first digit of Min: the title ends in column 4 and a blank follows.
  EXPECT_EQ(screen.device.CursorColumn(), 6);
  EXPECT_EQ(screen.device.CursorRow(), 3);
}

TEST(SliderFieldTest, AfterEscapeTheScreenKeepsTheLastChoice) {
  Screen screen;
  SliderField slider(2, 3, "Vol", 0, 10, 2);
  SetStored(slider, 4);
  // End moves the choice to 10, in cell 6, before Escape gives it up. The stored value stays 4, so
  // screen and field differ until the field is shown again.
  screen.device.PushKeys("\x06\x1B");
  EXPECT_EQ(slider.Edit(), KeyEscape);
  EXPECT_EQ(screen.device.RowText(3).substr(1, 13), "Vol 0 " + Scale(6, 6) + " ");
  EXPECT_EQ(slider.StoredValue(), 4);
}

}  // namespace
}  // namespace vellix
