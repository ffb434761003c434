/*
 * Drives a Form of string fields through its life: adding fields, copying their values to and from
 * a flat record, editing, drawing and destruction. Put and Get are tested on plain byte buffers
 * with no screen. Tests that edit or draw first create a Screen, which stands in for keyboard and
 * display, and queue their keys before calling Edit, because Edit reads until a key ends it or the
 * queue runs out, which throws ScriptExhausted. Results are then read from the fields, the
 * device's cells or a stored picture.
 */
#include "forms/form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/headless_device.h"
#include "forms/string_field.h"
#include "tests/support/headless_screen.h"
#include "tests/support/screen_picture.h"

namespace vellix {
namespace {

struct Screen : test_support::HeadlessScreen {};

// Each key is a single control byte, none of them zero, so a script can be joined with typed text
// into one plain string.
constexpr std::string_view kEnter = "\r", kDown = "\x18", kUp = "\x05", kAccept = "\n",
                           kEsc = "\x1B", kTab = "\t", kHome = "\x01", kLeft = "\x13",
                           kClear = "\x19";

std::string Keys(std::initializer_list<std::string_view> parts) {
  std::string keys;
  for (auto part : parts) keys.append(part);
  return keys;
}

bool IsWholeScreen(const Window& w) {
  return w.x1 == 1 && w.y1 == 1 && w.x2 == 80 && w.y2 == 25;
}

// A form at (10, 5)-(40, 12) with string fields A:, B:, C: on rows 1 to n.
void AddStringFields(Form& form, const std::vector<int16_t>& lens) {
  int16_t row = 1;
  char name = 'A';
  for (int16_t len : lens) {
    // The braces pick the constructor that takes a list of characters, so the first title is "A:";
    // with parentheses 'A' would be a count and give 65 colons. The form destroys the fields it
    // was given, so nothing is deleted here.
    form.Add(new StringField(2, row++, std::string{name++, ':'}, len));
  }
}

std::vector<std::string> Values(const Form& form) {
  std::vector<std::string> values;
  for (ListNode* p = form.Fields.First(); p != nullptr; p = form.Fields.Next(p)) {
    // The cast holds because the forms passed here contain nothing but StringField and classes
    // derived from it.
    values.push_back(static_cast<StringField*>(p)->GetStr());
  }
  return values;
}

TEST(FormTest, SizeIsTheSumAndValuesLieEndToEnd) {
  Form form(1, 2, 80, 24);
  EXPECT_EQ(form.Size, 0);
  EXPECT_TRUE(form.Fields.IsEmpty());
  AddStringFields(form, {10, 20, 5});
  // A string of length n takes n + 1 bytes: 11 + 21 + 6 = 38.
  EXPECT_EQ(form.Size, 38);

  // One guard byte after the record shows that nothing goes past Size.
  std::vector<uint8_t> record(39);
  // The bytes run from 1 to 39, all different and none zero, so a value copied from the wrong
  // offset shows. The third field starts at 11 + 21 = 32.
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i + 1);
  form.Put(record.data());
  auto* third = static_cast<Field*>(form.Fields.Last);
  ASSERT_EQ(third->ValueSize(), 6u);
  EXPECT_EQ(std::memcmp(third->ValueBytes(), record.data() + 32, 6), 0);
  auto* first = static_cast<Field*>(form.Fields.First());
  EXPECT_EQ(first->ValueBytes()[0], 1);

  // The filler 0xAA in the last byte must survive, since Get may write 38 bytes and no more.
  std::vector<uint8_t> copy(39, 0xAA);
  form.Get(copy.data());
  EXPECT_TRUE(std::equal(copy.begin(), copy.begin() + 38, record.begin()));
  EXPECT_EQ(copy[38], 0xAA);
}

TEST(FormTest, GetAndPutWithoutFieldsCopyNothing) {
  Form form(1, 1, 80, 25);
  uint8_t record[4] = {1, 2, 3, 4};
  form.Get(record);
  form.Put(record);
  EXPECT_EQ(record[0], 1);
  EXPECT_EQ(record[3], 4);
}

TEST(FormTest, DamagedSizesNeverReachOutsideTheRecord) {
  // A loader's field whose Size a file gave; its value buffer follows it.
  class Loaded : public StringField {
   public:
    explicit Loaded(int16_t size) {
      // Size must be set before AllocateValue, which makes the buffer from it.
      Size = size;
      AllocateValue();
    }
  };
  struct Case {
    const char* name;
    std::vector<int16_t> sizes;
    int16_t form_size;             // as a file may give it, not the sum
    std::vector<std::string> put;  // each field's bytes after Put
  };
  // Put hands out the record in field order, and a size of zero or less moves nothing on: with
  // sizes 2, -3, 2 the third field gets bytes 3 and 4. With sizes 3, 3 and a form size of 4 the
  // second field gets the one byte left, and its other two are zero.
  const Case cases[] = {
      {"negative size takes no room", {2, -3, 2}, 4, {"\x01\x02", "", "\x03\x04"}},
      {"zero size takes no room", {2, 0, 1}, 3, {"\x01\x02", "", "\x03"}},
      {"form size below the sum", {3, 3}, 4, {"\x01\x02\x03", std::string("\x04\0\0", 3)}},
      {"form size negative", {3}, -2, {std::string(3, '\0')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Form form(1, 1, 80, 25);
    for (int16_t size : c.sizes) {
      auto* field = new Loaded(size);
      field->Clear();
      form.Add(field);
    }
    // This comes after the last Add, because Add keeps Size at the sum and would change a value
    // set earlier. A negative size gives an empty record below, as -2 turned into an unsigned
    // length would be enormous.
    form.Size = c.form_size;
    // The record holds exactly Size bytes, so the sanitizers catch a stray copy.
    std::vector<uint8_t> record(c.form_size > 0 ? static_cast<std::size_t>(c.form_size) : 0);
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i + 1);
    form.Put(record.data());
    std::size_t i = 0;
    for (ListNode* p = form.Fields.First(); p != nullptr; p = form.Fields.Next(p), ++i) {
      const auto* field = static_cast<Field*>(p);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(field->ValueBytes()), field->ValueSize()),
                c.put[i])
          << "field " << i;
    }
    // The record has no zero byte, so a byte that Get fails to write stays 0 and differs.
    std::vector<uint8_t> back(record.size(), 0);
    form.Get(back.data());
    EXPECT_EQ(back, record);
  }
}

TEST(FormTest, EditMovesForwardAndBackWithWrapAround) {
  struct Case {
    const char* name;
    std::vector<int16_t> lens;
    std::string keys;
    KeyCode result;
    std::vector<std::string> values;
  };
  // Moving on stores the field being left, and entering a field arms replacement again. In the
  // first case "a", "b" and "c" are stored in turn, Enter in C wraps to A, and there "d" replaces
  // "a". With one field the same happens on each move, until Escape drops "d" and leaves "c". Home
  // disarms replacement without typing, so after Left the "b" goes in front of "a".
  const Case cases[] = {
      {"enter and down go forward, past the last to the first",
       {5, 5, 5},
       Keys({"a", kEnter, "b", kDown, "c", kEnter, "d", kAccept}),
       KeyAccept,
       {"d", "b", "c"}},
      {"up from the first goes to the last",
       {5, 5, 5},
       Keys({kUp, "z", kUp, "y", kAccept}),
       KeyAccept,
       {"", "y", "z"}},
      {"tab goes forward", {5, 5}, Keys({"a", kTab, "b", kEsc}), KeyEscape, {"a", ""}},
      {"escape drops only the field being edited",
       {5, 5, 5},
       Keys({"a", kEnter, "b", kEnter, "c", kEsc}),
       KeyEscape,
       {"a", "b", ""}},
      {"one field: every move starts it again, replacement armed anew",
       {5},
       Keys({"a", kEnter, "b", kDown, "c", kUp, "d", kEsc}),
       KeyEscape,
       {"c"}},
      {"other keys stay in the field",
       {5, 5},
       Keys({kHome, "a", kLeft, "b", kAccept}),
       KeyAccept,
       {"ba", ""}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    Form form(10, 5, 40, 12);
    AddStringFields(form, c.lens);
    form.Clear();
    screen.device.PushKeys(c.keys);
    EXPECT_EQ(form.Edit(), c.result);
    // No key may be left over: Edit has to end at the last key of the script, not at an earlier
    // one.
    EXPECT_EQ(screen.device.PendingKeys(), 0u);
    EXPECT_EQ(Values(form), c.values);
    EXPECT_TRUE(IsWholeScreen(screen.console.CurrentWindow()));
  }
}

TEST(FormTest, EditNeverLeavesAFieldThatRefusesItsText) {
  class NoBang : public StringField {
   public:
    using StringField::StringField;
    bool PutStr(std::string_view text) override {
      // The test for '!' comes first, so a refused text does not reach the base class and the
      // stored value stays.
      return text.find('!') == std::string_view::npos && StringField::PutStr(text);
    }
  };
  Screen screen;
  Form form(1, 2, 80, 24);
  form.Add(new NoBang(1, 1, "A:", 5));
  form.Add(new StringField(1, 2, "B:", 5));
  form.Clear();
  // Enter, Down and Up each try to store "!" and are refused with a tone, three in all, while the
  // form stays in A. After the line is cleared "ok" is taken, Enter moves to B, and "q" is stored
  // by Accept.
  screen.device.PushKeys(Keys({"!", kEnter, kDown, kUp, kClear, "ok", kEnter, "q", kAccept}));
  EXPECT_EQ(form.Edit(), KeyAccept);
  EXPECT_EQ(Values(form), (std::vector<std::string>{"ok", "q"}));
  EXPECT_EQ(screen.device.Tones().size(), 3u);
}

TEST(FormTest, EditWithoutFieldsReturnsEscapeAtOnce) {
  Screen screen;
  // A small window is set first, so that the check below proves Edit resets it even when it has
  // nothing to edit. No key is queued: waiting for one would throw.
  SetWindow(5, 5, 10, 10);
  Form form(1, 2, 80, 24);
  EXPECT_EQ(form.Edit(), KeyEscape);
  EXPECT_TRUE(IsWholeScreen(screen.console.CurrentWindow()));
}

TEST(FormTest, ShowDrawsInTheWindowWithAndWithoutErasing) {
  Screen screen;
  Form form(10, 5, 40, 12);
  AddStringFields(form, {4, 6});
  form.Clear();
  ASSERT_TRUE(static_cast<StringField*>(form.Fields.First())->PutStr("hi"));

  // Something already in the window, away from the fields.
  SetWindow(1, 1, 80, 25);
  MoveCursor(20, 10);
  SetTextAttribute(0x4F);
  WriteText("old");

  // An unrelated window is left active to show that Show sets the form's own before drawing.
  SetWindow(3, 3, 8, 8);
  form.Show(false);
  EXPECT_TRUE(IsWholeScreen(screen.console.CurrentWindow()));
  // Fields at window column 2: absolute column 11, rows 5 and 6.
  EXPECT_EQ(screen.device.RowText(5).substr(10, 6), "A:hi  ");
  EXPECT_EQ(screen.device.RowText(6).substr(10, 8), "B:      ");
  // The title fills columns 11 and 12 and the value starts at 13, each with its own attribute.
  EXPECT_EQ(screen.device.AttributeAt(11, 5), 0x30);
  EXPECT_EQ(screen.device.AttributeAt(13, 5), 0x5E);
  EXPECT_EQ(screen.device.RowText(10).substr(19, 3), "old");
  EXPECT_EQ(screen.device.AttributeAt(20, 10), 0x4F);

  form.Show(true);
  EXPECT_TRUE(IsWholeScreen(screen.console.CurrentWindow()));
  EXPECT_EQ(screen.device.RowText(5).substr(10, 6), "A:hi  ");
  EXPECT_EQ(screen.device.RowText(10).substr(19, 3), "   ");
  // Both edges belong to the window: columns 10 and 40 are erased to 0x70 on rows 5 to 12, while
  // columns 9 and 41 keep the screen's 0x07.
  for (int row = 5; row <= 12; ++row) {
    EXPECT_EQ(screen.device.AttributeAt(10, row), 0x70) << row;
    EXPECT_EQ(screen.device.AttributeAt(40, row), 0x70) << row;
    EXPECT_EQ(screen.device.AttributeAt(9, row), 0x07) << row;
    EXPECT_EQ(screen.device.AttributeAt(41, row), 0x07) << row;
  }
  EXPECT_EQ(screen.device.AttributeAt(20, 10), 0x70);
  EXPECT_EQ(screen.device.AttributeAt(20, 4), 0x07);
  EXPECT_EQ(screen.device.AttributeAt(20, 13), 0x07);
}

// The form's window (10, 5)-(40, 12) with A: and B: inside it and, as every
// form the generator makes ends, a field at (0, 0): a place outside the
// window, so it is drawn wherever the cursor stands. Each state's whole
// screen is stored: Show, and Form.Edit waiting in A and in the outside field.
TEST(FormTest, ShowAndEditDrawInTheFormsWindowAsStored) {
  struct Case {
    const char* state;
    std::string keys;  // Edit waits for the next one
  } cases[] = {
      {"show", ""},
      {"edit_first_field", "xy"},
      {"edit_field_outside_the_window", Keys({"xy", kEnter, "b", kDown, "z"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    Screen screen;
    Form form(10, 5, 40, 12);
    AddStringFields(form, {4, 6});
    form.Add(new StringField(0, 0, "C:", 3));
    form.Clear();
    form.Show(true);
    // The first letter tells the states apart: "show" alone starts with 's' and skips the edit.
    if (*c.state != 's') {
      // Show left the whole screen as the window; Edit must set its own.
      screen.device.PushKeys(c.keys);
      // The exception leaves the screen just as it was while Edit waited for its next key, which
      // is the moment the picture records.
      EXPECT_THROW(form.Edit(), HeadlessDevice::ScriptExhausted);
    }
    EXPECT_TRUE(
        testing::MatchesStoredPicture(testing::ScreenPicture(screen.device),
                                      std::string("forms/pictures/form_") + c.state + ".txt"));
  }
}

TEST(FormTest, DoneDestroysTheFieldsFirstToLast) {
  // A local class cannot use an automatic variable of the function around it, so the log is
  // static. It therefore outlives the test and is emptied before use, in case the test is repeated
  // in one process.
  static std::string log;
  class Logged : public StringField {
   public:
    explicit Logged(char name) : StringField(1, 1, "", 1), name_(name) {}
    ~Logged() override { log.push_back(name_); }

   private:
    char name_;
  };
  log.clear();
  {
    // The inner block ends the form's life before the log is read.
    Form form(1, 1, 80, 25);
    form.Add(new Logged('a'));
    form.Add(new Logged('b'));
    form.Add(new Logged('c'));
  }
  EXPECT_EQ(log, "abc");
}

}  // namespace
}  // namespace vellix
