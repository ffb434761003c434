/*
 * Checks how raw terminal input turns into PC keys, each written as "ch/scan" text so that a whole
 * run of keys compares as one string. The first tests call the mapping functions directly or run a
 * KeyDecoder on scripted input, whose clock is moved by the decoder's own waits and by jumps to
 * the next arrival, so timing cases are exact to the millisecond and cost no real time. The later
 * tests start a real TerminalDevice in a child process on a pseudo-terminal: bytes typed on the
 * master side go through the curses library and the terminal description, and the child sends each
 * key back through a pipe as two bytes.
 */
#include "console/terminal_keys.h"

#include <curses.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "console/scan_codes.h"
#include "console/terminal_device.h"

namespace vellix {
namespace {

using Kind = TerminalInput::Kind;
using Action = DecodedKey::Action;

TerminalInput Char(uint32_t c) {
  return {Kind::kCharacter, c};
}
TerminalInput Function(int key) {
  return {Kind::kFunctionKey, static_cast<uint32_t>(key)};
}

// Input that arrives at given moments, on a clock of its own that the
// waits move on; the description binds the sequences in `bound`.
class ScriptedInput : public TerminalInputSource {
 public:
  // Arrivals must be listed in order of time, since Next and WaitForMore look no further than the
  // front one.
  struct Arrival {
    uint64_t at_ms;
    TerminalInput input;
  };
  // Puts every input at time 0, so the decoder finds the next one at once and no wait runs out
  // until the list is empty.
  explicit ScriptedInput(std::deque<TerminalInput> inputs) {
    for (const TerminalInput& input : inputs) arrivals_.push_back({0, input});
  }
  explicit ScriptedInput(std::deque<Arrival> arrivals) : arrivals_(std::move(arrivals)) {}

  // Gives the front input if it arrives no later than `wait_ms` from now, otherwise an empty
  // input. With the clock at 0 and an arrival at 60, Next(25) gives nothing and leaves the clock
  // at 25; a following Next(40) reaches 65, so it gives the input and sets the clock to 60.
  TerminalInput Next(int wait_ms) override {
    if (arrivals_.empty() || arrivals_.front().at_ms > now_ + static_cast<uint64_t>(wait_ms)) {
      // A wait that fails uses up its whole time, so the decoder sees through NowMs how long the
      // input has stood still.
      now_ += static_cast<uint64_t>(wait_ms);
      return {};
    }
    // An input whose time has already passed is given at once, and the clock must not run back to
    // it.
    now_ = std::max(now_, arrivals_.front().at_ms);
    const TerminalInput next = arrivals_.front().input;
    arrivals_.pop_front();
    return next;
  }
  uint64_t NowMs() override { return now_; }
  // Answers the key number for an exact match, -1 when `sequence` is the start of a longer bound
  // one, and 0 when nothing bound begins with it. The map is sorted and a string sorts before its
  // own extensions, so an exact match is found before a longer sequence can answer -1.
  int BoundKey(std::string_view sequence) override {
    for (const auto& [text, key] : bound) {
      if (text == sequence) return key;
      if (text.size() > sequence.size() && text.starts_with(sequence)) return -1;
    }
    return 0;
  }
  // Names no key, so the decoder gets no help from the description's key names here; those are
  // tested through ScanCodeOfKeyName.
  const char* KeyName(uint32_t) override { return nullptr; }

  std::size_t Left() const { return arrivals_.size(); }
  // Moves the clock to the next arrival; false when nothing is left.
  bool WaitForMore() {
    if (arrivals_.empty()) return false;
    now_ = std::max(now_, arrivals_.front().at_ms);
    return true;
  }

  // Starts empty, so a test sees the common sequences alone unless it binds some before decoding.
  std::map<std::string, int> bound;

 private:
  std::deque<Arrival> arrivals_;
  uint64_t now_ = 0;
};

// Every key the input gives, as "ch/scan" ("ch/scanp" when pasted),
// "break", "suspend" or "resize"; the input's dropped parts give nothing.
std::string DecodeAll(ScriptedInput& source) {
  // One decoder serves the whole script. What it remembers of an earlier Esc or an unfinished
  // string has to outlast the pauses, or the late-tail cases would mean nothing.
  KeyDecoder decoder(source);
  std::string keys;
  do {
    DecodedKey decoded;
    // Decode gives false when it has no more for now, not when the script is over; the outer loop
    // then jumps to the next arrival and tries again.
    while (decoder.Decode(decoded)) {
      switch (decoded.action) {
        case Action::kKey:
          // Ctrl-Break is told by its flag, because its ch and scan are both 0 and would read like
          // a key with no meaning.
          keys += decoded.key.ctrl_break
                      ? std::string("break")
                      : std::to_string(decoded.key.ch) + "/" + std::to_string(decoded.key.scan);
          if (decoded.key.pasted) keys += "p";
          break;
        case Action::kSuspend:
          keys += "suspend";
          break;
        case Action::kResize:
          keys += "resize";
          break;
        case Action::kIgnore:
          // Goes on with the inner loop and so skips the blank added below; an ignored part leaves
          // no trace in the result.
          continue;
      }
      keys += " ";
    }
  } while (source.WaitForMore());
  // Takes off the blank after the last key, so expected strings have none at the end.
  if (!keys.empty()) keys.pop_back();
  return keys;
}

// Makes one arrival per byte, all the bytes of a part at the same moment. {{0, "\x1b"}, {60,
// "[A"}} gives Esc at 0 and then '[' and 'A' both at 60. A zero byte ends a part and so can't be
// typed this way.
std::deque<ScriptedInput::Arrival> Typed(
    std::initializer_list<std::pair<uint64_t, const char*>> parts) {
  std::deque<ScriptedInput::Arrival> arrivals;
  for (const auto& [at, text] : parts) {
    for (const char* c = text; *c != '\0'; ++c) {
      // The cast keeps bytes from 0x80 up as code points 0x80 to 0xFF; where char is signed, 0x9F
      // would otherwise turn into a huge number.
      arrivals.push_back({at, Char(static_cast<uint8_t>(*c))});
    }
  }
  return arrivals;
}

// Covers the curses key numbers, including the keypad corners and the shifted keys. Zero stands
// for a key without a PC meaning, and a number above KEY_MAX must give it too. F1 to F10 run from
// 59, so F10 is 59 + 9 = 68.
TEST(TerminalKeys, FunctionKeysBecomeThePcScanCodes) {
  const struct {
    int key;
    uint8_t scan;
  } cases[] = {
      {KEY_UP, 72},
      {KEY_DOWN, 80},
      {KEY_LEFT, 75},
      {KEY_RIGHT, 77},
      {KEY_HOME, 71},
      {KEY_END, 79},
      {KEY_IC, 82},
      {KEY_DC, 83},
      {KEY_PPAGE, 73},
      {KEY_NPAGE, 81},
      {KEY_BTAB, 15},
      {KEY_F(1), 59},
      {KEY_F(2), 60},
      {KEY_F(10), 68},
      {KEY_A1, 71},
      {KEY_C3, 81},
      {KEY_F(11), 0},
      {KEY_F(13), 0},
      {KEY_MOUSE, 0},
      {KEY_MAX + 7, 0},
      // With Shift they are the plain keys.
      {KEY_SR, 72},
      {KEY_SF, 80},
      {KEY_SLEFT, 75},
      {KEY_SRIGHT, 77},
      {KEY_SHOME, 71},
      {KEY_SEND, 79},
      {KEY_SIC, 82},
      {KEY_SDC, 83},
      {KEY_SPREVIOUS, 73},
      {KEY_SNEXT, 81},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScanCodeOfFunctionKey(static_cast<uint32_t>(c.key)), c.scan) << "key " << c.key;
  }
}

// Checks names made of a base and an optional modifier digit. The rows accept digits from 2 to 7
// and the bare name, and refuse 9, two digits or a letter, so "kUP5" is Up (72) while "kUP55" is
// nothing. A null name, which is what a source without names gives, must also yield 0.
TEST(TerminalKeys, ModifiedKeysTheDescriptionNamesAreThePlainKeys) {
  const struct {
    const char* name;
    uint8_t scan;
  } cases[] = {
      {"kUP5", 72},  {"kDN2", 80}, {"kLFT3", 75}, {"kRIT6", 77}, {"kHOM5", 71},
      {"kEND7", 79}, {"kIC5", 82}, {"kDC3", 83},  {"kPRV5", 73}, {"kNXT2", 81},
      {"kUP", 72},   {"kUP9", 0},  {"kUP55", 0},  {"kDCx", 0},   {"kcbt2", 15},
      {"kFND5", 71}, {"kf13", 0},  {"kxIN", 0},   {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ScanCodeOfKeyName(c.name), c.scan) << c.name;
  EXPECT_EQ(ScanCodeOfKeyName(nullptr), 0);
}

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
    // When no key is expected, the action is the whole result and the key's fields are not
    // compared.
    if (c.action != Action::kKey) continue;
    EXPECT_EQ(decoded.key.ch, c.ch);
    EXPECT_EQ(decoded.key.scan, c.scan);
    EXPECT_EQ(decoded.key.ctrl_break, c.ctrl_break);
  }
}

// All the input is there at time 0, so these rows show how the kind of what follows Esc decides,
// not its timing. A result of "0/0" is a key that was read but has neither a character nor a scan
// code, as for Alt+x. An unknown sequence gives no key at all, and the trailing 'z' (122) shows
// that it was read up to its last byte and no further.
TEST(TerminalKeys, EscapeStartsALoneEscAltKeyOrUnknownSequence) {
  const struct {
    const char* name;
    std::deque<TerminalInput> input;
    const char* keys;
  } cases[] = {
      {"lone Esc", {Char(27)}, "27/0"},
      {"two Escs", {Char(27), Char(27)}, "27/0 27/0"},
      {"Alt+x", {Char(27), Char('x')}, "0/0"},
      {"Alt+x then y", {Char(27), Char('x'), Char('y')}, "0/0 121/0"},
      {"Alt+Up", {Char(27), Function(KEY_UP)}, "0/0"},
      {"unknown CSI",
       {Char(27), Char('['), Char('2'), Char('5'), Char(';'), Char('2'), Char('~'), Char('z')},
       "122/0"},
      {"private CSI", {Char(27), Char('['), Char('?'), Char('1'), Char('x'), Char('z')}, "122/0"},
      {"unknown SS3", {Char(27), Char('O'), Char('X'), Char('z')}, "122/0"},
      {"CSI cut short", {Char(27), Char('[')}, "0/0"},
      {"CSI then a library key", {Char(27), Char('['), Function(KEY_F(2))}, "0/0 0/60"},
      {"library codes",
       {Function(KEY_BACKSPACE), Function(KEY_ENTER), Function(KEY_RESIZE)},
       "8/0 13/0 resize"},
  };
  for (const auto& c : cases) {
    // The source takes its own copy of the list, since decoding empties it.
    ScriptedInput source(c.input);
    EXPECT_EQ(DecodeAll(source), c.keys) << c.name;
  }
}

TEST(TerminalKeys, TheDescriptionsKeyComesBeforeTheCommonOne) {
  // rxvt's description names ESC [ 8 ^ (Ctrl+End elsewhere) the key that
  // clears to the end of the line, which has no PC meaning.
  ScriptedInput common({Char(27), Char('['), Char('8'), Char('^')});
  // Nothing is bound, so the common meaning counts: End, scan code 79.
  EXPECT_EQ(DecodeAll(common), "0/79");
  ScriptedInput described({Char(27), Char('['), Char('8'), Char('^')});
  described.bound["\x1b[8^"] = KEY_EOL;
  // The same four bytes are a key the description names, and that key has no scan code. The result
  // is "0/0" rather than nothing, because a key was still read.
  EXPECT_EQ(DecodeAll(described), "0/0");
  // A bound sequence longer than a common one is waited for.
  ScriptedInput longer({Char(27), Char('O'), Char('t')});
  // After ESC O, BoundKey answers -1, which tells the decoder that a longer sequence may follow.
  // The full three bytes then give F5, 59 + 4 = 63.
  longer.bound["\x1bOt"] = KEY_F(5);
  EXPECT_EQ(DecodeAll(longer), "0/63");
}

// Esc is given as a key once its wait runs out, so the rest of a slow sequence must not then
// appear as text. The rows fix the limits: a tail at 299 ms is dropped, one at 400 ms is text. The
// x 30 ms after Esc is a plain x and not Alt+x, so the default wait is shorter than that, and this
// x also ends the chance of a tail. A late 'O' is held until the next input decides: 'P' completes
// F1, while 'k' gives both letters back.
TEST(TerminalKeys, LateTailsOfASplitSequenceAreDropped) {
  const struct {
    const char* name;
    std::deque<ScriptedInput::Arrival> input;
    const char* keys;
  } cases[] = {
      {"Up in one piece", Typed({{0, "\x1b[A"}}), "0/72"},
      {"Up split by 60 ms", Typed({{0, "\x1b"}, {60, "[A"}, {500, "z"}}), "27/0 122/0"},
      {"Ctrl+Right split by 299 ms", Typed({{0, "\x1b"}, {299, "[1;5C"}}), "27/0"},
      {"SS3 F1 split, its last byte late", Typed({{0, "\x1b"}, {60, "O"}, {100, "P"}}), "27/0"},
      {"split after the introducer", Typed({{0, "\x1b["}, {60, "A"}, {100, "z"}}), "0/0 122/0"},
      {"Esc and typed text", Typed({{0, "\x1b"}, {60, "Ok"}}), "27/0 79/0 107/0"},
      {"Esc and a lone O", Typed({{0, "\x1b"}, {60, "O"}}), "27/0 79/0"},
      {"Esc and a letter", Typed({{0, "\x1b"}, {60, "A"}}), "27/0 65/0"},
      {"tail after 300 ms", Typed({{0, "\x1b"}, {400, "[A"}}), "27/0 91/0 65/0"},
      {"tail after another key", Typed({{0, "\x1b"}, {30, "x"}, {60, "[A"}}),
       "27/0 120/0 91/0 65/0"},
      {"two Escs, then a tail", Typed({{0, "\x1b\x1b"}, {60, "[A"}}), "27/0 27/0"},
  };
  for (const auto& c : cases) {
    ScriptedInput source(c.input);
    EXPECT_EQ(DecodeAll(source), c.keys) << c.name;
  }
  // A tail of a sequence that only the description knows.
  ScriptedInput described(Typed({{0, "\x1b"}, {60, "Ot"}}));
  // The late-tail check must ask the description as well as the common sequences; ESC O t is known
  // here through this binding alone.
  described.bound["\x1bOt"] = KEY_F(5);
  EXPECT_EQ(DecodeAll(described), "27/0");
}

// Each row ends a report with a key that must come through, which catches reading too little as
// well as too much. After ESC [ M exactly three bytes belong to the mouse report, whatever they
// are: in the second row Esc, Ctrl-C and Ctrl-Z are swallowed and must not act as keys. Elsewhere
// a control key or a new Esc inside an unfinished sequence drops that sequence and is itself still
// read.
TEST(TerminalKeys, ReportsAndUnknownSequencesAreReadWholeAndGiveNothing) {
  const struct {
    const char* name;
    const char* bytes;
    const char* keys;
  } cases[] = {
      {"X10 mouse", "\x1b[M !!z", "122/0"},
      {"X10 mouse, bytes that are keys elsewhere", "\x1b[M\x1b\x03\x1az", "122/0"},
      {"SGR mouse press", "\x1b[<0;1;1Mz", "122/0"},
      {"SGR mouse release", "\x1b[<0;80;25mz", "122/0"},
      {"urxvt mouse", "\x1b[32;10;5Mz", "122/0"},
      {"focus in", "\x1b[Iz", "122/0"},
      {"focus out", "\x1b[Oz", "122/0"},
      {"paste end with no paste", "\x1b[201~z", "122/0"},
      {"cursor position report", "\x1b[12;40Rz", "122/0"},
      {"OSC ended by BEL", "\x1b]11;rgb:0000/0000/0000\x07z", "122/0"},
      {"OSC ended by ST", "\x1b]0;title\x1b\\z", "122/0"},
      {"OSC cut by another sequence", "\x1b]0;t\x1b[Az", "0/72 122/0"},
      {"CSI cut by a control key", "\x1b[1;\rz", "13/0 122/0"},
      {"Alt+]", "\x1b]", "0/0"},
      {"a key after a report", "\x1b[I\x1b[A", "0/72"},
      {"Ctrl-C after a report", "\x1b[<0;1;1M\x03", "break"},
  };
  for (const auto& c : cases) {
    ScriptedInput source(Typed({{0, c.bytes}}));
    EXPECT_EQ(DecodeAll(source), c.keys) << c.name;
  }
  // A description that names the start of a mouse report does not make it
  // a key: xterm's names ESC [ <, tmux's ESC [ M.
  for (const char* kmous : {"\x1b[<", "\x1b[M"}) {
    ScriptedInput source(Typed({{0, "\x1b[<0;1;1Mz\x1b[M !!y"}}));
    // This binding matches before the report is complete. Were it taken as a key, the coordinates
    // after it would come out as typed text.
    source.bound[kmous] = KEY_MOUSE;
    // The + 1 skips the Esc, so the failure message stays printable.
    EXPECT_EQ(DecodeAll(source), "122/0 121/0") << kmous + 1;
  }
}

TEST(TerminalKeys, TerminalStringsAreReadWholeAndGiveNothing) {
  // The C1 controls as the device gives them, from UTF-8 or single bytes:
  // code points 0x90 (DCS), 0x98 (SOS), 0x9C (ST), 0x9D (OSC), 0x9E (PM),
  // 0x9F (APC).
  const std::string long_body(4096, 'a');
  // The body is exactly 4096 characters: the string is given up after them and 'z' is a key again.
  const std::string at_limit = "\x1bP" + long_body + "z";
  // One character more, and 'b' (98) is already past the limit and comes out before 'z'.
  const std::string past_limit = "\x1bP" + long_body + "bz";
  // The one-character introducer gives the same result as the two-character ESC P, so the limit
  // counts the body and not what opens it.
  const std::string c1_past_limit = "\x9f" + long_body + "bz";
  // Some literals are split after a hex escape because "\x90" followed by '1' would be read as one
  // longer escape. The "Alt+P" rows show the other side: a letter that opens a string is an Alt
  // key when nothing comes with it. In the split rows each gap is measured from the piece before,
  // so the string "in pieces" lasts 650 ms in all though no gap is longer than 300 ms.
  const struct {
    const char* name;
    std::deque<ScriptedInput::Arrival> input;
    const char* keys;
  } cases[] = {
      {"XTGETTCAP reply", Typed({{0, "\x1bP1+r6b75=1b4f41\x1b\\z"}}), "122/0"},
      {"XTGETTCAP refusal", Typed({{0, "\x1bP0+r6b75\x1b\\z"}}), "122/0"},
      {"DECRQSS reply", Typed({{0, "\x1bP1$r0m\x1b\\z"}}), "122/0"},
      {"graphics reply", Typed({{0, "\x1b_Gi=1;OK\x1b\\z"}}), "122/0"},
      {"PM", Typed({{0, "\x1b^note\x1b\\z"}}), "122/0"},
      {"SOS", Typed({{0, "\x1bXtext\x1b\\z"}}), "122/0"},
      {"DCS ended by BEL", Typed({{0, "\x1bP1$r0m\x07z"}}), "122/0"},
      {"APC ended by the C1 terminator", Typed({{0, "\x1b_Gi=1;OK\x9cz"}}), "122/0"},
      {"C1 DCS",
       Typed({{0,
               "\x90"
               "1$r0m\x9cz"}}),
       "122/0"},
      {"C1 SOS", Typed({{0, "\x98text\x1b\\z"}}), "122/0"},
      {"C1 OSC",
       Typed({{0,
               "\x9d"
               "0;title\x07z"}}),
       "122/0"},
      {"C1 PM", Typed({{0, "\x9enote\x9cz"}}), "122/0"},
      {"C1 APC", Typed({{0, "\x9fGi=1;OK\x1b\\z"}}), "122/0"},
      {"two replies and a key", Typed({{0, "\x1bP1$r0m\x1b\\\x1b_Gi=1;OK\x1b\\\x1b[A"}}), "0/72"},
      {"DCS cut by another sequence", Typed({{0, "\x1bP1$r\x1b[Az"}}), "0/72 122/0"},
      {"Alt+P", Typed({{0, "\x1bP"}}), "0/0"},
      {"Alt+_", Typed({{0, "\x1b_"}}), "0/0"},
      {"Alt+^", Typed({{0, "\x1b^"}}), "0/0"},
      {"Alt+X", Typed({{0, "\x1bX"}}), "0/0"},
      {"Alt+P, then a key", Typed({{0, "\x1bP"}, {60, "y"}}), "0/0 121/0"},
      {"Esc, then P", Typed({{0, "\x1b"}, {60, "P"}}), "27/0 80/0"},
      // Split across reads: each piece within the late-tail window of the
      // one before, the terminator split too.
      {"in pieces", Typed({{0, "\x1bP1+r"}, {100, "6b75"}, {350, "=1b4f41\x1b"}, {650, "\\z"}}),
       "122/0"},
      {"C1 in pieces", Typed({{0, "\x9f"}, {200, "Gi=1;"}, {500, "OK\x9c"}, {600, "z"}}), "122/0"},
      {"a piece 300 ms late", Typed({{0, "\x1b_Gi=1;"}, {300, "OK\x1b\\"}, {400, "z"}}), "122/0"},
      // Unterminated: passed over at idle and at 4096 characters.
      {"idle for 301 ms", Typed({{0, "\x1bP1$r0m"}, {301, "yz"}}), "121/0 122/0"},
      {"C1 idle",
       Typed({{0,
               "\x90"
               "1$r"},
              {400, "y"}}),
       "121/0"},
      {"a terminator cut short", Typed({{0, "\x1bP1$r0m\x1b"}, {400, "y"}}), "121/0"},
      {"4096 characters", Typed({{0, at_limit.c_str()}}), "122/0"},
      {"4097 characters", Typed({{0, past_limit.c_str()}}), "98/0 122/0"},
      {"C1, 4097 characters", Typed({{0, c1_past_limit.c_str()}}), "98/0 122/0"},
  };
  for (const auto& c : cases) {
    ScriptedInput source(c.input);
    EXPECT_EQ(DecodeAll(source), c.keys) << c.name;
  }
}

// Pasted text must not work as commands, so each key carries the paste mark "p" and line ends and
// tabs turn into blanks. CR LF counts as one line end: "\r\n\r\n" gives two blanks, not four.
// Control characters are dropped one by one, Esc too, so a pasted ESC [ A leaves the characters
// '[' and 'A' (91 and 65) and not the Up key. The key after the end marker has no mark again.
TEST(TerminalKeys, APasteIsTextWithLineEndsAndTabsAsBlanks) {
  const struct {
    const char* name;
    const char* bytes;
    const char* keys;
  } cases[] = {
      {"lines", "\x1b[200~a\rb\nc\r\nd\x1b[201~z",
       "97/0p 32/0p 98/0p 32/0p 99/0p 32/0p 100/0p 122/0"},
      {"two line ends", "\x1b[200~a\r\n\r\nb\x1b[201~", "97/0p 32/0p 32/0p 98/0p"},
      {"tab", "\x1b[200~a\tb\x1b[201~", "97/0p 32/0p 98/0p"},
      {"controls and keys dropped", "\x1b[200~\x03\x1a\x08\x7f\x19\x1b[Aa\x1b[201~",
       "91/0p 65/0p 97/0p"},
      {"CP437 text", "\x1b[200~\xc3\xa9\x1b[201~", "130/0p"},
      {"marker split from its paste", "\x1b[200~ab\x1b[20x\x1b[201~",
       "97/0p 98/0p 91/0p 50/0p 48/0p 120/0p"},
      {"an empty paste", "\x1b[200~\x1b[201~\x1b[A", "0/72"},
  };
  for (const auto& c : cases) {
    std::deque<TerminalInput> input;
    // Decoded from UTF-8 as the device does.
    const std::u32string text = [&] {
      std::u32string out;
      for (const char* p = c.bytes; *p != '\0'; ++p) {
        const auto b = static_cast<uint8_t>(*p);
        // A lead byte of 0xC3 covers U+00C0 to U+00FF, which is enough for these rows: 0xC3 0xA9
        // gives 0xC0 | 0x29 = 0xE9, é, and that is 130 in CP437.
        if (b == 0xC3) {
          out.push_back(0xC0 | (static_cast<uint8_t>(*++p) & 0x3F));
        } else {
          out.push_back(b);
        }
      }
      return out;
    }();
    for (const char32_t ch : text) input.push_back(Char(ch));
    ScriptedInput source(input);
    EXPECT_EQ(DecodeAll(source), c.keys) << c.name;
  }
  // A paste whose end never comes ends once the input has stood still.
  ScriptedInput lost(Typed({{0, "\x1b[200~ab"}, {900, "c"}, {3000, "\x1b[A"}}));
  // The 900 ms before 'c' leave the paste open, while the 2100 ms after it end it. ESC [ A is then
  // the Up key and not two pasted characters.
  EXPECT_EQ(DecodeAll(lost), "97/0p 98/0p 99/0p 0/72");
}

// The time allowed for a tail starts again with each piece, so three pieces 250 ms apart are
// dropped though the last comes 500 ms after the Esc. In "a piece too late" the gap is 350 ms, and
// the '[' held until then is given back as text before the 'A'. A late 'P' is taken for the start
// of a string when more comes along with it; when 'e' follows 100 ms later, both are typed
// letters.
TEST(TerminalKeys, LateTailsInPiecesAreDroppedAndEscDelayIsTheWait) {
  const struct {
    const char* name;
    std::deque<ScriptedInput::Arrival> input;
    const char* keys;
  } cases[] = {
      {"Up in three pieces 50 ms apart", Typed({{0, "\x1b"}, {50, "["}, {100, "A"}, {600, "z"}}),
       "27/0 122/0"},
      {"Up in three pieces 100 ms apart", Typed({{0, "\x1b"}, {100, "["}, {200, "A"}, {700, "z"}}),
       "27/0 122/0"},
      {"Up in three pieces 250 ms apart", Typed({{0, "\x1b"}, {250, "["}, {500, "A"}, {1000, "z"}}),
       "27/0 122/0"},
      {"Ctrl+Up in four pieces", Typed({{0, "\x1b"}, {250, "[1"}, {500, ";5"}, {750, "A"}}),
       "27/0"},
      {"a mouse report's late tail", Typed({{0, "\x1b"}, {100, "[<0;1"}, {200, ";1M"}, {300, "z"}}),
       "27/0 122/0"},
      {"a piece too late", Typed({{0, "\x1b"}, {250, "["}, {600, "A"}}), "27/0 91/0 65/0"},
      // A string is a late tail too, once its letter comes with more of it.
      {"a DCS's late tail", Typed({{0, "\x1b"}, {100, "P1$r0m\x1b\\"}, {200, "z"}}), "27/0 122/0"},
      {"an APC's late tail in pieces", Typed({{0, "\x1b"}, {100, "_Gi=1;"}, {300, "OK\x1b\\z"}}),
       "27/0 122/0"},
      {"Esc, then P and e typed", Typed({{0, "\x1b"}, {100, "P"}, {200, "e"}}), "27/0 80/0 101/0"},
  };
  for (const auto& c : cases) {
    ScriptedInput source(c.input);
    EXPECT_EQ(DecodeAll(source), c.keys) << c.name;
  }
  // An Esc wait of 100 ms (over ssh) takes the pieces 50 ms apart as one key.
  ScriptedInput remote(Typed({{0, "\x1b"}, {50, "["}, {100, "A"}}));
  KeyDecoder decoder(remote);
  // Must be set before the first Decode, which already waits after the Esc. With 100 ms both gaps
  // of 50 ms fit, so a single call gives the Up key (72) and no Esc.
  decoder.SetEscapeDelay(100);
  DecodedKey decoded;
  remote.WaitForMore();
  ASSERT_TRUE(decoder.Decode(decoded));
  EXPECT_EQ(decoded.action, Action::kKey);
  EXPECT_EQ(decoded.key.scan, 72);
}

// A terminal device on a pseudo-terminal under a given TERM (and locale), in
// a child process that reports every key it reads. With `discards`, after a
// '!' the child waits for Discard, throws the keys away and reports
// kDiscarded.
class PseudoTerminalKeyboard {
 public:
  // The text NextKey makes of the two bytes 255, 255 that the child writes once the keys are gone.
  // A no-break space also has ch 255 but scan 0, so it reads "255/0" and isn't mistaken for this.
  static constexpr const char* kDiscarded = "255/255";

  explicit PseudoTerminalKeyboard(const char* term, const char* locale = "C.UTF-8",
                                  bool discards = false) {
    // Carries the keys from child to parent, two bytes each.
    int keys[2];
    if (pipe(keys) != 0) return;
    // Carries the parent's permission to discard, so that a test can type more while the child
    // stands still.
    int go[2];
    if (pipe(go) != 0) return;
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    // The child gets the slave side as its standard input and output and as its controlling
    // terminal; the parent keeps the master side in `terminal_`.
    pid_ = forkpty(&terminal_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      close(keys[0]);
      close(go[1]);
      // The environment has to be set before the device is made, so that it starts under this
      // terminal type and locale.
      setenv("TERM", term, 1);
      setenv("LC_ALL", locale, 1);
      // curses takes its Esc wait from this variable, so a value in the tester's own environment
      // could change the results.
      unsetenv("ESCDELAY");
      TerminalDevice device;
      device.TakeScreen();
      // The child never leaves this loop by returning, or it would go on running the parent's
      // tests. It ends through _exit, which skips the exit handlers copied from the parent, or by
      // the destructor's signal.
      for (;;) {
        const RawKey key = device.ReadKey();
        const uint8_t bytes[2] = {key.ch, key.scan};
        if (write(keys[1], bytes, 2) != 2) _exit(1);
        if (discards && key.ch == '!') {
          char byte = 0;
          if (read(go[0], &byte, 1) != 1) _exit(1);
          // The pseudo-terminal hands what was typed on a moment later.
          struct pollfd typed = {STDIN_FILENO, POLLIN, 0};
          // Waits for input to be ready without reading it, so that DiscardKeys has something
          // waiting to throw away.
          poll(&typed, 1, 2000);
          device.DiscardKeys();
          const uint8_t done[2] = {255, 255};
          if (write(keys[1], done, 2) != 2) _exit(1);
        }
      }
    }
    // With the parent's copy of the write end closed, reading the pipe meets its end when the
    // child dies, and NextKey gives "none" instead of hanging.
    close(keys[1]);
    close(go[0]);
    keys_ = keys[0];
    go_ = go[1];
    // Lets NextKey read the terminal until nothing is left; a blocking read would stop there for
    // good once the output was used up.
    fcntl(terminal_, F_SETFL, O_NONBLOCK);
  }
  // The child waits for keys without end, so it is killed, then waited for so that no zombie stays
  // behind.
  ~PseudoTerminalKeyboard() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (terminal_ >= 0) close(terminal_);
    if (keys_ >= 0) close(keys_);
    if (go_ >= 0) close(go_);
  }

  // Lets the child that read '!' throw the keys away.
  void Discard() { ASSERT_EQ(write(go_, "!", 1), 1); }

  // A short write counts as a failure, since a sequence cut in the middle would test something
  // else.
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(terminal_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // The next key as "ch/scan"; "none" when none comes within two seconds.
  std::string NextKey() {
    uint8_t bytes[2];
    std::size_t got = 0;
    while (got < 2) {
      // The terminal is watched together with the pipe because its buffer is limited. If nobody
      // read the child's drawing, the child could block while writing and never report a key. Each
      // poll has its own two seconds, so output from the child starts the wait again.
      struct pollfd fds[2] = {{keys_, POLLIN, 0}, {terminal_, POLLIN, 0}};
      if (poll(fds, 2, 2000) <= 0) return "none";
      if ((fds[1].revents & POLLIN) != 0) {
        char output[4096];  // what the library draws is of no interest here
        while (read(terminal_, output, sizeof output) > 0) {
        }
      }
      if ((fds[0].revents & POLLIN) == 0) continue;
      // A pipe may hand over one byte of a pair, so reading goes on at `got` until both are there.
      const ssize_t n = read(keys_, bytes + got, 2 - got);
      if (n <= 0) return "none";
      got += static_cast<std::size_t>(n);
    }
    return std::to_string(bytes[0]) + "/" + std::to_string(bytes[1]);
  }

 private:
  pid_t pid_ = -1;
  int terminal_ = -1;
  int keys_ = -1;
  int go_ = -1;
};

using namespace scan;
// The expected scan code for a sequence that is read as a key but has no PC counterpart; NextKey
// then gives "0/0".
constexpr uint8_t kNoMeaning = 0;

TEST(TerminalKeys, CommonSequencesGiveThePcKeysUnderEveryTerminal) {
  const char* const terms[] = {"xterm-256color", "screen", "tmux-256color",
                               "vt100",          "linux",  "rxvt-unicode"};
  // Where a description binds a sequence to another key, that key counts:
  // xterm's and tmux's name F-keys with Shift or Ctrl F13 and up, rxvt's
  // names Ctrl+End the key that clears the line; none has a PC meaning.
  const std::map<std::string, uint8_t> xterm_f13 = {{"xterm-256color", kNoMeaning},
                                                    {"tmux-256color", kNoMeaning}};
  // `scan` holds for every terminal unless `described` has an entry for the one under test. ESC [
  // 1;2P is F1 under most of them, but gives "0/0" under xterm-256color and tmux-256color.
  const struct {
    const char* bytes;
    uint8_t scan;
    std::map<std::string, uint8_t> described = {};
  } cases[] = {
      {"\x1b[A", kUp},
      {"\x1b[B", kDown},
      {"\x1b[C", kRight},
      {"\x1b[D", kLeft},
      {"\x1bOA", kUp},
      {"\x1bOB", kDown},
      {"\x1bOC", kRight},
      {"\x1bOD", kLeft},
      {"\x1b[1;5A", kUp},
      {"\x1b[1;2B", kDown},
      {"\x1b[1;3C", kRight},
      {"\x1b[1;6D", kLeft},
      {"\x1bO5A", kUp},
      {"\x1bO1;5B", kDown},
      {"\x1b[a", kUp},
      {"\x1bOd", kLeft},
      {"\x1b[H", kHome},
      {"\x1b[1~", kHome},
      {"\x1b[7~", kHome},
      {"\x1bOH", kHome},
      {"\x1b[1;5H", kHome},
      {"\x1b[7^", kHome},
      {"\x1b[7$", kHome},
      {"\x1b[F", kEnd},
      {"\x1b[4~", kEnd},
      {"\x1b[8~", kEnd},
      {"\x1bOF", kEnd},
      {"\x1b[1;2F", kEnd},
      {"\x1b[8^", kEnd, {{"rxvt-unicode", kNoMeaning}}},
      {"\x1b[4;5~", kEnd},
      {"\x1b[2~", kInsert},
      {"\x1b[2;5~", kInsert},
      {"\x1b[2$", kInsert},
      {"\x1b[3~", kDelete},
      {"\x1b[3;2~", kDelete},
      {"\x1b[3^", kDelete},
      {"\x1b[5~", kPageUp},
      {"\x1b[5;5~", kPageUp},
      {"\x1b[6~", kPageDown},
      {"\x1b[6;3~", kPageDown},
      {"\x1bOP", kF1},
      {"\x1bOQ", kF2},
      {"\x1bOR", kF3},
      {"\x1bOS", kF4},
      {"\x1b[11~", kF1},
      {"\x1b[12~", kF2},
      {"\x1b[13~", kF3},
      {"\x1b[14~", kF4},
      {"\x1b[15~", kF5},
      {"\x1b[[A", kF1},
      {"\x1b[[B", kF2},
      {"\x1b[[C", kF3},
      {"\x1b[[D", kF4},
      {"\x1b[[E", kF5},
      {"\x1b[17~", kF6},
      {"\x1b[18~", kF7},
      {"\x1b[19~", kF8},
      {"\x1b[20~", kF9},
      {"\x1b[21~", kF10},
      {"\x1b[23~", kNoMeaning},
      {"\x1b[24~", kNoMeaning},
      {"\x1b[Z", kShiftTab},
      {"\x1b[1;2P", kF1, xterm_f13},
      {"\x1b[1;5Q", kF2, xterm_f13},
      {"\x1b[12;2~", kF2},
      {"\x1b[21;5~", kF10, xterm_f13},
      {"\x1bO2Q", kF2},
      {"\x1b[12^", kF2},
  };
  for (const char* term : terms) {
    SCOPED_TRACE(term);
    // One child serves all the sequences of a terminal, so a byte left over from one row would
    // also upset the rows after it; the 'z' typed behind each sequence shows which row was to
    // blame.
    PseudoTerminalKeyboard keyboard(term);
    for (const auto& c : cases) {
      const auto described = c.described.find(term);
      const uint8_t scan = described != c.described.end() ? described->second : c.scan;
      std::string printable = c.bytes;
      // Writes the Esc byte out as text, so that a failure shows "ESC [A" and not a cursor
      // movement.
      printable.replace(0, 1, "ESC ");
      // The key, and nothing of its sequence after it.
      keyboard.Type(std::string(c.bytes) + "z");
      EXPECT_EQ(keyboard.NextKey(), "0/" + std::to_string(scan)) << printable;
      EXPECT_EQ(keyboard.NextKey(), "122/0") << printable;
    }
  }
}

// The first key read must be the 'z' behind the strings; a string not recognised would show its
// text instead, such as '1' (49). In UTF-8 the bytes 0xC2 0x90 stand for U+0090, while in the C
// locale the single byte 0x90 does. The rows with three strings in a row also check that each
// terminator ends just its own string.
TEST(TerminalKeys, C1StringsArePassedOverInTheirLocalesForm) {
  const struct {
    const char* locale;
    const char* bytes;
    const char* first_key;
  } cases[] = {
      // UTF-8: U+0090 ... U+009C, U+009F ... ESC \.
      {"C.UTF-8",
       "\xc2\x90"
       "1$r0m\xc2\x9cz",
       "122/0"},
      {"C.UTF-8", "\xc2\x9fGi=1;OK\x1b\\z", "122/0"},
      {"C.UTF-8",
       "\xc2\x98x\xc2\x9c\xc2\x9ex\x07\xc2\x9d"
       "0;t\x07z",
       "122/0"},
      // A lone byte of 0x90 is no UTF-8, and so no string.
      {"C.UTF-8", "\x90z", "0/0"},
      // Single bytes elsewhere.
      {"C",
       "\x90"
       "1$r0m\x9cz",
       "122/0"},
      {"C", "\x9fGi=1;OK\x1b\\z", "122/0"},
      {"C",
       "\x98x\x9c\x9ex\x07\x9d"
       "0;t\x07z",
       "122/0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    // Each row needs a new child, because the locale is fixed when the child starts.
    PseudoTerminalKeyboard keyboard("xterm-256color", c.locale);
    keyboard.Type(c.bytes);
    EXPECT_EQ(keyboard.NextKey(), c.first_key) << c.bytes + 1;
  }
}

TEST(TerminalKeys, DiscardedKeysAreThoseReadAndThoseWaiting) {
  PseudoTerminalKeyboard keyboard("xterm-256color", "C.UTF-8", true);
  // x and y are read with the '!', held behind it.
  keyboard.Type("!xy");
  // Once this report is in, the child is at its wait for Discard and reads nothing more, so what
  // is typed next stays in the terminal.
  ASSERT_EQ(keyboard.NextKey(), "33/0");
  // These wait in the terminal: keys, a Ctrl-C, a key's sequence, a reply,
  // and a sequence cut short.
  keyboard.Type("ab\x03\x1b[A\x1bP1$r0m\x1b\\c\x1b[1;5");
  keyboard.Discard();
  // Waiting for this report before typing Enter matters: an Enter typed earlier could be thrown
  // away with the rest.
  EXPECT_EQ(keyboard.NextKey(), PseudoTerminalKeyboard::kDiscarded);
  keyboard.Type("\r");
  // Enter comes out whole, so the cut-short ESC [ 1;5 typed before the discard left nothing for it
  // to be joined to.
  EXPECT_EQ(keyboard.NextKey(), "13/0");
  // Neither the x and y held in the device nor any of the waiting bytes turn up after the Enter.
  EXPECT_EQ(keyboard.NextKey(), "none");
}

}  // namespace
}  // namespace vellix
