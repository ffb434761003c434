/*
 * Turns scripted terminal input into PC-style keys and checks the result: a character in ch or,
 * with ch 0, a scan code. The first tests pass single codes to the two lookup functions. The later
 * ones call DecodeInput with a first unit, a script of what follows and a slot for a unit read too
 * far, so the rest of the script and the slot show how much one key consumed.
 */
#include "console/terminal_keys.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace vellix {
namespace {

using Kind = TerminalInput::Kind;
using Action = DecodedKey::Action;

TerminalInput Char(uint32_t c) {
  return {Kind::kCharacter, c};
}
// Curses key numbers and code points overlap as plain numbers, so only the kind keeps them apart.
TerminalInput Function(int key) {
  return {Kind::kFunctionKey, static_cast<uint32_t>(key)};
}

// Input that arrives after the first unit, all of it at once.
class ScriptedInput : public TerminalInputSource {
 public:
  explicit ScriptedInput(std::deque<TerminalInput> inputs) : inputs_(std::move(inputs)) {}
  // Ignores its argument and never blocks. Once the script runs out it gives a default unit, as if
  // nothing more had arrived.
  TerminalInput Next(int) override {
    if (inputs_.empty()) return {};
    const TerminalInput next = inputs_.front();
    inputs_.pop_front();
    return next;
  }
  std::size_t Left() const { return inputs_.size(); }

 private:
  std::deque<TerminalInput> inputs_;
};

// Keypad corners share codes with the editing keys: KEY_A1 gives 71 like Home, KEY_C3 gives 81
// like Page Down. A key with no code, or a number above KEY_MAX, must give 0.
TEST(TerminalKeys, FunctionKeysBecomeThePcScanCodes) {
  const struct {
    int key;
    uint8_t scan;
  } cases[] = {
      {KEY_UP, 72},   {KEY_DOWN, 80}, {KEY_LEFT, 75}, {KEY_RIGHT, 77}, {KEY_HOME, 71},
      {KEY_END, 79},  {KEY_IC, 82},   {KEY_DC, 83},   {KEY_PPAGE, 73}, {KEY_NPAGE, 81},
      {KEY_BTAB, 15}, {KEY_F(1), 59}, {KEY_F(2), 60}, {KEY_F(10), 68}, {KEY_A1, 71},
      {KEY_C3, 81},   {KEY_F(11), 0}, {KEY_SR, 0},    {KEY_MOUSE, 0},  {KEY_MAX + 7, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScanCodeOfFunctionKey(static_cast<uint32_t>(c.key)), c.scan) << "key " << c.key;
  }
}

// A character outside CP437 is still a kKey, but with ch and scan both 0, so it types nothing;
// Ctrl-@ also has ch 0 and differs by its scan code 3.
TEST(TerminalKeys, CharactersBecomeKeys) {
  const struct {
    uint32_t code_point;
    Action action;
    uint8_t ch;
    uint8_t scan;
    bool ctrl_break;
  } cases[] = {
      {'a', Action::kKey, 'a', 0, false},
      {13, Action::kKey, 13, 0, false},        // Enter
      {10, Action::kKey, 10, 0, false},        // Ctrl-J stays KeyAccept
      {9, Action::kKey, 9, 0, false},          // Tab
      {127, Action::kKey, 8, 0, false},        // Backspace as DEL
      {8, Action::kKey, 8, 0, false},          // Backspace as BS
      {19, Action::kKey, 19, 0, false},        // Ctrl-S
      {17, Action::kKey, 17, 0, false},        // Ctrl-Q
      {22, Action::kKey, 22, 0, false},        // Ctrl-V
      {25, Action::kKey, 25, 0, false},        // Ctrl-Y
      {3, Action::kKey, 0, 0, true},           // Ctrl-C is Ctrl-Break
      {26, Action::kSuspend, 0, 0, false},     // Ctrl-Z never arrives
      {0, Action::kKey, 0, 3, false},          // Ctrl-@
      {0xE9, Action::kKey, 0x82, 0, false},    // é
      {0x2591, Action::kKey, 0xB0, 0, false},  // light shade
      {0xA0, Action::kKey, 0xFF, 0, false},
      {0x2302, Action::kKey, 0x7F, 0, false},  // the house glyph is text
      {0x263A, Action::kKey, 0, 0, false},     // a control code's glyph is no command
      {0x20AC, Action::kKey, 0, 0, false},     // the euro sign: not in CP437
  };
  for (const auto& c : cases) {
    const DecodedKey decoded = DecodeCharacter(c.code_point);
    SCOPED_TRACE("code point " + std::to_string(c.code_point));
    EXPECT_EQ(decoded.action, c.action);
    // A suspend carries no key, so its other columns are only fillers.
    if (c.action != Action::kKey) continue;
    EXPECT_EQ(decoded.key.ch, c.ch);
    EXPECT_EQ(decoded.key.scan, c.scan);
    EXPECT_EQ(decoded.key.ctrl_break, c.ctrl_break);
  }
}

// An unknown sequence must be swallowed to its final byte, or its tail would be typed as text:
// after Esc, "[25;2~" goes and only the z stays, so left is 1.
TEST(TerminalKeys, EscapeStartsALoneEscAltKeyOrUnknownSequence) {
  const struct {
    const char* name;
    std::deque<TerminalInput> after;
    uint8_t ch;
    std::size_t left;  // input the key leaves unread
  } cases[] = {
      {"lone Esc", {}, 27, 0},
      {"Alt+x", {Char('x')}, 0, 0},
      {"Alt+x then y", {Char('x'), Char('y')}, 0, 1},
      {"Alt+Up", {Function(KEY_UP)}, 0, 0},
      {"unknown CSI",
       {Char('['), Char('2'), Char('5'), Char(';'), Char('2'), Char('~'), Char('z')},
       0,
       1},
      {"unknown SS3", {Char('O'), Char('X'), Char('z')}, 0, 1},
      {"CSI cut short", {Char('[')}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedInput source(c.after);
    TerminalInput pushed_back;
    const DecodedKey decoded = DecodeInput(Char(27), source, pushed_back);
    EXPECT_EQ(decoded.action, Action::kKey);
    EXPECT_EQ(decoded.key.ch, c.ch);
    EXPECT_EQ(decoded.key.scan, 0);
    EXPECT_EQ(source.Left(), c.left);
    EXPECT_EQ(pushed_back.kind, Kind::kNone);
  }
}

// The second Esc has already left the source when the first is decided. It must come back through
// pushed_back and, with nothing after it, decode as a lone Esc.
TEST(TerminalKeys, TwoEscapesAreTwoKeys) {
  ScriptedInput source({Char(27)});
  TerminalInput pushed_back;
  const DecodedKey first = DecodeInput(Char(27), source, pushed_back);
  EXPECT_EQ(first.key.ch, 27);
  ASSERT_EQ(pushed_back.kind, Kind::kCharacter);
  TerminalInput again;
  const DecodedKey second = DecodeInput(pushed_back, source, again);
  EXPECT_EQ(second.key.ch, 27);
}

// Backspace and Enter arrive as function keys here but must give the same ch as their characters,
// 8 and 13, while a resize is an action of its own.
TEST(TerminalKeys, LibraryCodesForEditingKeysAndResize) {
  ScriptedInput source({});
  TerminalInput pushed_back;
  EXPECT_EQ(DecodeInput(Function(KEY_BACKSPACE), source, pushed_back).key.ch, 8);
  EXPECT_EQ(DecodeInput(Function(KEY_ENTER), source, pushed_back).key.ch, 13);
  EXPECT_EQ(DecodeInput(Function(KEY_RESIZE), source, pushed_back).action, Action::kResize);
  const DecodedKey f2 = DecodeInput(Function(KEY_F(2)), source, pushed_back);
  EXPECT_EQ(f2.key.ch, 0);
  EXPECT_EQ(f2.key.scan, 60);
}

}  // namespace
}  // namespace vellix
