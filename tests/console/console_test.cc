/*
 * Drives the console through its free functions and looks at the result on a headless device,
 * which records cells, attributes, line output, tones and a clock, and is fed keys and lines by
 * the tests. Output goes out as plain text until something such as ClearWindow takes the screen;
 * from then on it lands in cells, inside the current window, until ReleaseScreen. Window and
 * cursor positions count from 1, and the cursor's are relative to the window.
 */
#include "console/console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "console/headless_device.h"
#include "forms/colour_scheme.h"
#include "forms/key_codes.h"
#include "forms/sounds.h"
#include "tests/support/headless_screen.h"

namespace vellix {
namespace {

// The free functions take no console, yet act on the one in HeadlessScreen, so that object has to
// exist before they are called.
class ConsoleTest : public ::testing::Test, protected test_support::HeadlessScreen {
 protected:
  std::string Row(int row, int from, int count) {
    return device.RowText(row).substr(from - 1, count);
  }
};

TEST_F(ConsoleTest, StartsInLineModeWithTheStartAttribute) {
  EXPECT_FALSE(console.InScreenMode());
  EXPECT_EQ(console.TextAttribute(), 0x07);
  WriteText("hi");
  WriteLine();
  EXPECT_EQ(device.Output(), "hi\r\n");
  EXPECT_FALSE(device.ScreenTaken());
  ClearWindow();
  EXPECT_TRUE(device.ScreenTaken());
}

// 0x9E without its top bit is 0x1E; the colours stay as they were.
TEST(ConsoleStart, BlinkBitOfTheStartAttributeIsCleared) {
  HeadlessDevice device(3, 0x9E);
  Console console(device);
  EXPECT_EQ(console.StartAttribute(), 0x1E);
  EXPECT_EQ(console.TextAttribute(), 0x1E);
}

TEST(ConsoleStart, ModesOtherThanTextBecomeColourText) {
  struct Case {
    uint8_t mode, expected;
  } cases[] = {{0, 0}, {2, 2}, {3, 3}, {7, 7}, {4, 3}, {0x13, 3}};
  for (const auto& c : cases) {
    HeadlessDevice device(c.mode);
    Console console(device);
    EXPECT_EQ(console.Adapter().VideoMode(), c.expected) << "mode " << int(c.mode);
  }
}

// Each round first sets a known window and cursor, because an accepted SetWindow puts the cursor
// back at 1,1. A cursor still at 3,2 therefore shows that the call was dropped whole.
TEST_F(ConsoleTest, SetWindowRefusesBadRectangles) {
  struct Case {
    const char* name;
    int x1, y1, x2, y2;
  } refused[] = {
      {"x1 > x2", 10, 1, 9, 5}, {"y1 > y2", 1, 6, 5, 5},     {"x1 zero", 0, 1, 5, 5},
      {"y1 zero", 1, 0, 5, 5},  {"x2 past 80", 1, 1, 81, 5}, {"y2 past 25", 1, 1, 5, 26},
  };
  for (const auto& c : refused) {
    SetWindow(5, 5, 20, 10);
    MoveCursor(3, 2);
    SetWindow(c.x1, c.y1, c.x2, c.y2);
    const Window& w = console.CurrentWindow();
    EXPECT_EQ(w.x1, 5) << c.name;
    EXPECT_EQ(w.y2, 10) << c.name;
    EXPECT_EQ(console.WhereX(), 3) << c.name;
    EXPECT_EQ(console.WhereY(), 2) << c.name;
  }
  // A window of a single cell, in the last corner, is still valid.
  SetWindow(80, 25, 80, 25);
  EXPECT_EQ(console.CurrentWindow().x1, 80);
  EXPECT_EQ(console.WhereX(), 1);
}

// The window is 5 columns by 2 rows. "abcdefgh" fills row 3 with abcde and leaves fgh in row 4;
// "ij" then fills columns 14 and 15, so the scroll moves fghij up and brings in a blank row in the
// current attribute, 0x1F.
TEST_F(ConsoleTest, OutputWrapsAndScrollsInsideTheWindowOnly) {
  SetTextAttribute(0x07);
  ClearWindow();
  WriteText("outside");  // row 1, never scrolled
  SetWindow(11, 3, 15, 4);
  SetTextAttribute(0x1F);
  WriteText("abcdefgh");
  EXPECT_EQ(Row(3, 11, 5), "abcde");
  EXPECT_EQ(Row(4, 11, 5), "fgh  ");
  WriteText("ij");
  // Writing the last cell moved the cursor past the bottom: the window scrolled.
  EXPECT_EQ(console.WhereX(), 1);
  EXPECT_EQ(console.WhereY(), 2);
  EXPECT_EQ(Row(3, 11, 5), "fghij");
  EXPECT_EQ(Row(4, 11, 5), "     ");
  EXPECT_EQ(device.AttributeAt(11, 4), 0x1F);
  EXPECT_EQ(Row(1, 1, 7), "outside");
  EXPECT_EQ(Row(3, 10, 1), " ");
  EXPECT_EQ(Row(3, 16, 1), " ");
}

TEST_F(ConsoleTest, ControlCharacters) {
  SetWindow(11, 1, 20, 5);
  ClearWindow();
  WriteText("abc");
  // Backspace moves the cursor without erasing: after "abc" it goes from column 4 to 3, and X then
  // replaces the c.
  WriteChar(8);
  WriteChar('X');
  EXPECT_EQ(Row(1, 11, 3), "abX");
  WriteChar(13);
  EXPECT_EQ(console.WhereX(), 1);
  WriteChar(8);  // never leaves the window
  EXPECT_EQ(console.WhereX(), 1);
  MoveCursor(4, 1);
  // A line feed goes down but keeps the column; only the carriage return goes back to column 1.
  WriteChar(10);
  EXPECT_EQ(console.WhereX(), 4);
  EXPECT_EQ(console.WhereY(), 2);
  WriteChar(7);
  EXPECT_EQ(device.Bells(), 1u);
  EXPECT_EQ(Row(2, 11, 10), "          ");
}

// The bar written after each value shows where the output ended, so missing or extra padding is
// seen. A width too small cuts nothing off. The lowest integer is listed because its positive
// counterpart does not fit in 32 bits.
TEST_F(ConsoleTest, WriteTextAndWriteIntegerPadOnTheLeft) {
  struct Case {
    const char* name;
    std::function<void()> write;
    const char* shown;
  } cases[] = {
      {"wider", [] { WriteText("ab", 5); }, "   ab|"},
      {"narrower", [] { WriteText("abcdef", 3); }, "abcdef|"},
      {"negative width", [] { WriteText("ab", -4); }, "ab|"},
      {"integer", [] { WriteInteger(42, 5); }, "   42|"},
      {"negative integer", [] { WriteInteger(-42, 0); }, "-42|"},
      {"lowest integer", [] { WriteInteger(INT32_MIN, 0); }, "-2147483648|"},
      {"padded negative", [] { WriteInteger(-7, 4); }, "  -7|"},
  };
  for (const auto& c : cases) {
    SetWindow(1, 1, 80, 25);
    ClearWindow();
    c.write();
    WriteChar('|');
    const std::string shown = c.shown;
    EXPECT_EQ(Row(1, 1, static_cast<int>(shown.size())), shown) << c.name;
  }
}

TEST_F(ConsoleTest, ClearToEndOfLineKeepsTheCursor) {
  SetWindow(1, 1, 10, 3);
  WriteText("0123456789");
  MoveCursor(4, 1);
  SetTextAttribute(0x70);
  ClearToEndOfLine();
  // Eleven cells are read: three digits kept, columns 4 to 10 cleared, and column 11, which lies
  // outside the window and was blank already.
  EXPECT_EQ(Row(1, 1, 11), "012        ");
  EXPECT_EQ(device.AttributeAt(10, 1), 0x70);
  EXPECT_EQ(device.AttributeAt(3, 1), 0x07);
  EXPECT_EQ(console.WhereX(), 4);
}

// Position 3,2 in a window that starts at 10,5 is screen cell 12,6, and the device's cursor has to
// stay there through every refused move.
TEST_F(ConsoleTest, MoveCursorIgnoresPositionsOutsideTheWindow) {
  SetWindow(10, 5, 19, 9);
  MoveCursor(3, 2);
  for (auto [x, y] : {std::pair{0, 1}, {1, 0}, {11, 1}, {1, 6}, {-1, -1}, {300, 2}}) {
    MoveCursor(x, y);
    EXPECT_EQ(device.CursorColumn(), 12) << x << "," << y;
    EXPECT_EQ(device.CursorRow(), 6) << x << "," << y;
  }
}

// In 0x8E the top bit is blink, the next three are the background and the low four the foreground.
// Background 1 gives 0x80 + 0x10 + 0x0E = 0x9E; 0x0F is cut to 7 and gives 0xFE.
TEST_F(ConsoleTest, SetBackgroundKeepsForegroundAndBlink) {
  SetTextAttribute(0x8E);
  SetBackground(1);
  EXPECT_EQ(console.TextAttribute(), 0x9E);
  SetBackground(0x0F);  // only the colour's three bits count
  EXPECT_EQ(console.TextAttribute(), 0xFE);
  RestoreStartAttribute();
  EXPECT_EQ(console.TextAttribute(), 0x07);
}

TEST(ConsoleColourMode, OnlyModeThreeWithTwentyFiveRows) {
  struct Case {
    uint8_t mode;
    uint8_t rows_less_one;
    bool colour;
    uint8_t title_attribute;  // SetColour(2)
  } cases[] = {
      {3, 24, true, 0x30}, {2, 24, false, 0x70}, {7, 24, false, 0x70}, {3, 42, false, 0x70}};
  for (const auto& c : cases) {
    test_support::HeadlessScreen screen(c.mode);
    Console& console = screen.console;
    // The rows are set after the console is built, so the colour test has to read the adapter when
    // it is called. 42 stands for 43 rows, which turns colour off even in mode 3.
    console.Adapter().SetRowsLessOne(c.rows_less_one);
    EXPECT_EQ(IsColourMode(), c.colour) << int(c.mode) << "/" << int(c.rows_less_one);
    SetColour(2);
    EXPECT_EQ(console.TextAttribute(), c.title_attribute) << int(c.mode);
    SetColour(3);
    EXPECT_EQ(console.TextAttribute(), c.colour ? 0x5E : 0x07) << int(c.mode);
    SetColour(0);
    EXPECT_EQ(console.TextAttribute(), c.colour ? 0x17 : 0x07) << int(c.mode);
  }
}

// The extended flag decides which meaning a number has: 72 is Up as an extended key, but the
// letter H as a plain one. Extended keys without a meaning here give KeyNone, while plain ones
// such as 2 or 'a' pass through unchanged.
TEST_F(ConsoleTest, ReadKeyCodeTranslatesEveryKey) {
  struct Case {
    const char* name;
    bool extended;
    uint8_t key;
    KeyCode code;
  } cases[] = {
      {"Tab", false, 9, KeyDown},
      {"Shift+Tab", true, 15, KeyUp},
      {"Up", true, 72, KeyUp},
      {"F2", true, 60, KeyAccept},
      {"Home", true, 71, KeyHome},
      {"Left", true, 75, KeyLeft},
      {"Right", true, 77, KeyRight},
      {"End", true, 79, KeyEnd},
      {"Down", true, 80, KeyDown},
      {"Ins", true, 82, KeyInsert},
      {"Del", true, 83, KeyDelete},
      {"F1", true, 59, KeyNone},
      {"F3", true, 61, KeyNone},
      {"F10", true, 68, KeyNone},
      {"PgUp", true, 73, KeyNone},
      {"PgDn", true, 81, KeyNone},
      {"Ctrl+Left", true, 115, KeyNone},
      {"Alt+X", true, 45, KeyNone},
      {"Ctrl+J", false, 10, KeyAccept},
      {"Enter", false, 13, KeyEnter},
      {"Backspace", false, 8, KeyBackspace},
      {"Ctrl+S", false, 19, KeyLeft},
      {"Ctrl+R", false, 18, KeyRestore},
      {"Ctrl+Y", false, 25, KeyClearLine},
      {"Esc", false, 27, KeyEscape},
      {"Ctrl+B", false, 2, 2},
      {"letter", false, 'a', 'a'},
      {"CP437 text", false, 0x81, 0x81},
  };
  for (const auto& c : cases) {
    if (c.extended) {
      device.PushExtended(c.key);
    } else {
      device.PushKey(c.key);
    }
    // A marker behind the key under test: if half of an extended key were left unread, or one key
    // too many taken, the second read would not return it.
    device.PushKey('!');
    EXPECT_EQ(ReadKeyCode(), c.code) << c.name;
    EXPECT_EQ(ReadKeyCode(), '!') << c.name << ": consumed more or less than one keystroke";
  }
}

TEST_F(ConsoleTest, ExtendedKeyIsZeroThenScanCodeAndCountsAsAvailable) {
  device.PushExtended(72);
  device.PushKey('!');
  EXPECT_TRUE(KeyAvailable());
  // At most the key seen is taken from the device, to tell a paste from it.
  EXPECT_TRUE(KeyAvailable());
  // Two keystrokes were pushed and one is still in the device; the other is held by the console
  // until both of its bytes have been read.
  EXPECT_EQ(device.PendingKeys(), 1u);
  EXPECT_EQ(ReadRawKey(), 0);
  EXPECT_TRUE(KeyAvailable());
  EXPECT_EQ(ReadRawKey(), 72);
  EXPECT_EQ(ReadRawKey(), '!');
}

// The key is queued beforehand so that the read returns at once; the read, the delay and the tone
// add three shows between them.
TEST_F(ConsoleTest, EverythingDrawnIsShownBeforeEachWait) {
  const unsigned before = device.ShowCount();
  device.PushKey('x');
  ReadRawKey();
  Delay(5);
  StartTone(100);
  EXPECT_EQ(device.ShowCount(), before + 3);
}

TEST_F(ConsoleTest, BeepIs500HertzFor25Milliseconds) {
  // Moves the device's clock off its start, so that the tone's times are seen to be taken from it.
  // The final 1025 shows that Beep waits until its tone has ended.
  Delay(1000);
  Beep();
  ASSERT_EQ(device.Tones().size(), 1u);
  const auto& tone = device.Tones()[0];
  EXPECT_EQ(tone.hertz, 500u);
  EXPECT_EQ(tone.start_ms, 1000u);
  EXPECT_EQ(tone.stop_ms, 1025u);
  EXPECT_EQ(device.NowMs(), 1025u);
}

// A line of 200 characters is cut to 126 and the rest dropped, as the next read gives the empty
// line and not the remainder. An empty line is still a success; only the end of input returns
// false, and it does so again when asked again.
TEST_F(ConsoleTest, ReadLineReportsLinesAndTheEndOfInput) {
  device.PushLine(std::string(200, 'a'));
  device.PushLine("");
  std::string line = "stale";
  ASSERT_TRUE(ReadLine(line));
  EXPECT_EQ(line.size(), 126u);
  ASSERT_TRUE(ReadLine(line));
  EXPECT_EQ(line, "");
  EXPECT_FALSE(ReadLine(line));
  EXPECT_FALSE(ReadLine(line));
}

TEST_F(ConsoleTest, ReleaseScreenReturnsToLineMode) {
  ClearWindow();
  EXPECT_TRUE(device.ScreenTaken());
  WriteText("grid");
  EXPECT_EQ(device.Output(), "");
  console.ReleaseScreen();
  EXPECT_FALSE(device.ScreenTaken());
  WriteText("line");
  EXPECT_EQ(device.Output(), "line");
}

// The statement runs in a child process, so the exit does not end the test program. The pattern is
// matched against standard error alone, and its anchors allow nothing but ^C and a newline.
TEST(ConsoleBreak, CtrlBreakAtAKeyReadEndsWith255) {
  EXPECT_EXIT(
      {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);  // the stop's line goes to standard output
        test_support::HeadlessScreen screen;
        HeadlessDevice& device = screen.device;
        device.PushBreak();
        ReadKeyCode();
      },
      ::testing::ExitedWithCode(255), "^\\^C\n$");
}

// The same ending has to come from a line read, where the break arrives among lines and not among
// keys.
TEST(ConsoleBreak, CtrlBreakWhileALineIsReadEndsWith255) {
  EXPECT_EXIT(
      {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        test_support::HeadlessScreen screen;
        HeadlessDevice& device = screen.device;
        device.PushLineBreak();
        std::string line;
        ReadLine(line);
      },
      ::testing::ExitedWithCode(255), "^\\^C\n$");
}

}  // namespace
}  // namespace vellix
