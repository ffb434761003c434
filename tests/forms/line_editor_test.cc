/*
 * Types scripted keys into one field's Edit and checks what comes out: the ending key, the stored
 * text, the beeps, the redraws, the cells on the screen and the cursor. Screen::Push turns a key
 * string into device input, and PickyField adds a refusal and a count of Show calls. The large
 * table covers the editing rules; the tests after it cover character codes, what stays on the
 * screen after Escape or an accepted text, and where the cursor waits. Keys must be queued before
 * Edit is called, since an empty queue makes it throw.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/headless_device.h"
#include "forms/key_codes.h"
#include "forms/string_field.h"
#include "tests/support/headless_screen.h"

namespace vellix {
namespace {

using namespace std::string_view_literals;

struct Screen : test_support::HeadlessScreen {
  // Keys as the keyboard gives them: a 0 byte takes the next byte as the
  // scan code of an extended key.
  void Push(std::string_view keys) {
    // A 0 byte needs a byte after it, because ++i steps to the scan code without looking at the
    // length.
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == '\0') {
        device.PushExtended(static_cast<uint8_t>(keys[++i]));
      } else {
        // The cast keeps codes above 127 from turning negative where char is signed.
        device.PushKey(static_cast<uint8_t>(keys[i]));
      }
    }
  }
  int Beeps() const {
    int beeps = 0;
    // Tones of another pitch are left out of the count.
    for (const auto& tone : device.Tones()) beeps += tone.hertz == 500 ? 1 : 0;
    return beeps;
  }
};

// A string field that refuses every text holding a '!' and counts how often
// it is drawn through its own Show.
class PickyField : public StringField {
 public:
  PickyField(int16_t x, int16_t y, std::string_view title, int16_t len, int16_t size)
      : StringField(x, y, title, len) {
    // The size the case asks for, as a loader would set it.
    Size = size;
    // The base constructor has already worked from len, so the value is allocated again for the
    // new Size.
    AllocateValue();
  }
  bool PutStr(std::string_view text) override {
    // Returning before the base call leaves the stored value as it was.
    if (text.find('!') != std::string_view::npos) return false;
    return StringField::PutStr(text);
  }
  void Show() const override {
    ++shows;
    StringField::Show();
  }
  // Show is const, so the counter has to be mutable.
  mutable int shows = 0;
};

// Keys by name, for the table.
constexpr std::string_view kLeft = "\x13", kRight = "\x04", kHome = "\x01", kEnd = "\x06",
                           kDel = "\x07", kBack = "\x08", kClear = "\x19", kRestore = "\x12",
                           kEnter = "\r", kEsc = "\x1B", kTab = "\t", kCtrlB = "\x02";
// The sv suffix keeps the length of the literal. Without it the view would end at the leading 0
// byte and be empty.
constexpr std::string_view kIns = "\0\x52"sv, kUpArrow = "\0\x48"sv, kF2 = "\0\x3C"sv,
                           kF1 = "\0\x3B"sv, kDelKey = "\0\x53"sv, kLeftArrow = "\0\x4B"sv;

std::string Keys(std::initializer_list<std::string_view> parts) {
  std::string keys;
  // Appending a view copies its full length, so the 0 bytes of extended keys get through.
  for (auto part : parts) keys.append(part);
  return keys;
}

TEST(LineEditorTest, Cases) {
  // Neighbouring digits differ, so a text shifted by one place cannot pass for the original.
  const std::string digits79 = [] {
    std::string s;
    for (int i = 0; i < 79; ++i) s.push_back(static_cast<char>('0' + i % 10));
    return s;
  }();
  struct Case {
    const char* name;
    int16_t len;
    // With Len 0 or -1 the default would leave 1 or 0 bytes, too few for the starting text "xyz",
    // so those cases give a size of their own.
    std::optional<int16_t> size;  // default Len + 1
    std::string value;
    std::string keys;
    KeyCode result;
    std::string stored;
    int beeps;
    // The editor's own drawing while keys are typed is not counted here. An accepted text gives 1
    // even after an earlier refusal, and Escape gives 0.
    int shows;  // the field's own Show after an accepted ending key
  };
  // Replacement holds for the very first key alone, whatever that key is: Insert merely beeps, yet
  // the "c" after it is inserted and gives "cab". Restore brings "hello" back with the cursor at
  // the start and does not arm replacement, hence "Ahello". In "abcdef" two Rights and Delete
  // remove "c", Left and Backspace remove "a", and End, Left and Delete remove "f", leaving "bde".
  // After "ok!" is refused the cursor is at the start, so Delete takes "o", and End and Backspace
  // take "!".
  const Case cases[] = {
      {"first character replaces a full text",
       5,
       {},
       "abcde",
       Keys({"x", kEnter}),
       KeyEnter,
       "x",
       0,
       1},
      {"later character into a full text is ignored",
       5,
       {},
       "abcde",
       Keys({kRight, "x", kEnter}),
       KeyEnter,
       "abcde",
       0,
       1},
      {"cursor key first keeps the text; characters insert",
       10,
       {},
       "abc",
       Keys({kEnd, "d", kHome, "X", kRight, "Y", kEnter}),
       KeyEnter,
       "XaYbcd",
       0,
       1},
      {"first character empties before inserting",
       10,
       {},
       "abc",
       Keys({"q", "r", kEnter}),
       KeyEnter,
       "qr",
       0,
       1},
      {"Len 0 takes no character but empties the text", 0, 10, "xyz", Keys({"a", "b", kEnter}),
       KeyEnter, "", 0, 1},
      {"Len 0 after a cursor key keeps the text", 0, 10, "xyz", Keys({kEnd, "a", kEnter}), KeyEnter,
       "xyz", 0, 1},
      {"negative Len takes nothing", -1, 10, "xyz", Keys({kHome, "a", kEnter}), KeyEnter, "xyz", 0,
       1},
      {"Len above 79 pushes the last character out",
       100,
       {},
       digits79,
       Keys({kHome, "x", kEnter}),
       KeyEnter,
       "x" + digits79.substr(0, 78),
       0,
       1},
      {"Len above 79, typing at the end changes nothing",
       100,
       {},
       digits79,
       Keys({kEnd, "y", kBack, kEnter}),
       KeyEnter,
       digits79.substr(0, 78),
       0,
       1},
      {"Len above 79 stops at 79 characters",
       100,
       {},
       "",
       Keys({std::string(85, 'k'), kEnter}),
       KeyEnter,
       std::string(79, 'k'),
       0,
       1},
      {"restore after several changes",
       10,
       {},
       "hello",
       Keys({"x", "yz", kBack, kHome, kDel, kClear, "w", kRestore, "A", kEnter}),
       KeyEnter,
       "Ahello",
       0,
       1},
      {"left, right, delete, backspace",
       10,
       {},
       "abcdef",
       Keys({kRight, kRight, kDel, kLeft, kBack, kEnd, kLeftArrow, kDelKey, kEnter}),
       KeyEnter,
       "bde",
       0,
       1},
      {"clear line", 10, {}, "abc", Keys({kRight, kClear, "q", kEnter}), KeyEnter, "q", 0, 1},
      {"keys that cannot act are silent",
       5,
       {},
       "ab",
       Keys({kLeft, kBack, kEnd, kRight, kDel, "cde", "f", kEnter}),
       KeyEnter,
       "abcde",
       0,
       1},
      {"Insert, F1 and unnamed control codes beep",
       10,
       {},
       "ab",
       Keys({kIns, kF1, kCtrlB, "\x1C", kEnter}),
       KeyEnter,
       "ab",
       4,
       1},
      {"a beep does not re-arm first-key replacement",
       10,
       {},
       "ab",
       Keys({kIns, "c", kEnter}),
       KeyEnter,
       "cab",
       1,
       1},
      {"refused text beeps, cursor back at the start",
       10,
       {},
       "ok",
       Keys({kEnd, "!", kEnter, kDel, kEnd, kBack, kEnter}),
       KeyEnter,
       "k",
       1,
       1},
      {"refused text then escape", 10, {}, "ok", Keys({"!", kF2, kEsc}), KeyEscape, "ok", 1, 0},
      {"Down (Tab) stores", 10, {}, "a", Keys({"b", kTab}), KeyDown, "b", 0, 1},
      {"Up (arrow) stores", 10, {}, "a", Keys({"b", kUpArrow}), KeyUp, "b", 0, 1},
      {"Up (Ctrl+E) stores", 10, {}, "a", Keys({"b", "\x05"}), KeyUp, "b", 0, 1},
      {"Accept (F2) stores", 10, {}, "a", Keys({"b", kF2}), KeyAccept, "b", 0, 1},
      {"Accept (Ctrl+J) stores", 10, {}, "a", Keys({"b", "\n"}), KeyAccept, "b", 0, 1},
      {"Escape stores nothing", 10, {}, "abc", Keys({"zz", kEsc}), KeyEscape, "abc", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    PickyField field(3, 4, "T:", c.len, c.size.value_or(static_cast<int16_t>(c.len + 1)));
    field.Clear();
    // The qualified call goes round PickyField's refusal, so a starting text is stored whatever it
    // holds. It must succeed for Len 0 and -1 too, so the room in the buffer decides here, not
    // Len.
    ASSERT_TRUE(field.StringField::PutStr(c.value));
    screen.Push(c.keys);
    EXPECT_EQ(field.Edit(), c.result);
    EXPECT_EQ(screen.device.PendingKeys(), 0u);
    EXPECT_EQ(field.GetStr(), c.stored);
    EXPECT_EQ(screen.Beeps(), c.beeps);
    EXPECT_EQ(field.shows, c.shows);
  }
}

// Every code from 32 to 255 is a character of code page 437 and is typed as
// it is: the letters above 127 as well as ASCII, each drawn where it goes.
TEST(LineEditorTest, TypedCharactersOfEveryRangeAreTaken) {
  struct Case {
    const char* name;
    // Each text has to fit the field's 20 characters, or the end of it would be ignored.
    std::string typed;
  } cases[] = {
      {"blank, the first character", "a b"},
      {"ASCII 33 to 126", "!09AZaz~"},
      {"127", "x\x7F"},
      {"128 to 165: accented letters", "\x80\x81\x82\x84\x8E\x99\x9A\xA4\xA5"},
      {"166 to 223: frames and blocks", "\xA6\xB0\xBA\xC9\xCD\xDB\xDF"},
      {"224 to 255: Greek, signs and 255", "\xE0\xE1\xE3\xF1\xFB\xFE\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    StringField field(1, 2, "T:", 20);
    field.Clear();
    screen.Push(c.typed);
    screen.Push(kEnter);
    EXPECT_EQ(field.Edit(), KeyEnter);
    // The title takes columns 1 and 2, so the value starts at index 2 of the row.
    EXPECT_EQ(screen.device.RowText(2).substr(2, c.typed.size()), c.typed) << "drawn";
    EXPECT_EQ(field.GetStr(), c.typed) << "stored";
    EXPECT_EQ(screen.Beeps(), 0);
  }
}

TEST(LineEditorTest, EscapeLeavesTheWorkingTextOnTheScreen) {
  Screen screen;
  StringField field(1, 2, "N:", 6);
  ASSERT_TRUE(field.PutStr("abc"));
  // Typing "z" first replaces "abc" on the screen. Escape neither stores "zq" nor draws "abc"
  // again, so a caller that wants the old value back on the screen has to show the field itself.
  screen.Push(Keys({"zq", kEsc}));
  EXPECT_EQ(field.Edit(), KeyEscape);
  EXPECT_EQ(screen.device.RowText(2).substr(0, 9), "N:zq     ");
  EXPECT_EQ(field.GetStr(), "abc");
}

TEST(LineEditorTest, AcceptedTextIsRedrawnByTheFieldsOwnShow) {
  // A kind whose own Show draws differently from the editor's layout.
  class Shouting : public StringField {
   public:
    using StringField::StringField;
    void Show() const override {
      ShowTitle();
      WriteText("SHOWN");
    }
  };
  Screen screen;
  Shouting field(1, 2, "N:", 8);
  field.Clear();
  screen.Push(Keys({"ab", kEnter}));
  EXPECT_EQ(field.Edit(), KeyEnter);
  // The editor had drawn "ab" here. Enter stores it and calls the virtual Show, whose "SHOWN"
  // covers it; the cells behind stay blank.
  EXPECT_EQ(screen.device.RowText(2).substr(0, 10), "N:SHOWN   ");
}

TEST(LineEditorTest, CursorStandsAtTheEditPositionWhileWaiting) {
  struct Case {
    const char* name;
    std::string keys;
    int column;  // absolute column the cursor waits in
  };
  // Field at (3, 4) of a window whose top left is (11, 6): the value starts
  // at absolute column 11 + 3 - 1 + 2 = 15, row 6 + 4 - 1 = 9.
  const Case cases[] = {
      {"start", "", 15},
      {"after two characters", "ab", 17},
      {"after End", Keys({kEnd}), 18},
      {"back at the start after a refused text", Keys({kEnd, "!", kEnter}), 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    SetWindow(11, 6, 60, 20);
    PickyField field(3, 4, "T:", 10, 11);
    ASSERT_TRUE(field.PutStr("abc"));
    screen.Push(c.keys);
    // No script here ends the edit, so Edit throws when it asks for one more key, and the cursor
    // is left where it was waiting.
    EXPECT_THROW(field.Edit(), HeadlessDevice::ScriptExhausted);
    EXPECT_EQ(screen.device.CursorColumn(), c.column);
    EXPECT_EQ(screen.device.CursorRow(), 9);
  }
}

}  // namespace
}  // namespace vellix
