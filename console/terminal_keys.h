// Where a terminal's keystroke becomes the PC's keystroke. The terminal
// device reads the library's decoded keys (characters and function-key
// codes); this turns them into RawKeys: the PC's extended keys with their
// scan codes, CP437 characters, and the few keys the device acts on itself.
#pragma once

#include <cstdint>

#include "console/device.h"

namespace vellix {

// One unit of input as the library delivers it.
struct TerminalInput {
  enum class Kind { kNone, kCharacter, kFunctionKey };
  Kind kind = Kind::kNone;
  uint32_t value = 0;  // a code point, or the library's function-key code
};

// The source of input that the decoder reads after an Esc, to tell a lone
// Esc from Alt+key and from a sequence the terminal description lacks.
class TerminalInputSource {
 public:
  virtual ~TerminalInputSource() = default;
  // The next input, waiting at most wait_ms; kNone when none came.
  virtual TerminalInput Next(int wait_ms) = 0;
};

// What one keystroke asks of the device.
struct DecodedKey {
  enum class Action {
    kKey,      // deliver `key`
    kSuspend,  // Ctrl-Z: suspend the program as a terminal program does
    kResize,   // the terminal changed its size; no key
    kIgnore,   // nothing to deliver
  };
  Action action = Action::kIgnore;
  RawKey key;
};

// How long the decoder waits for the rest of an escape sequence once it has
// seen its introducer; the bytes of one sequence arrive together.
inline constexpr int kSequenceWaitMs = 25;

// The PC scan code of a library function-key code; 0 for a key that the PC
// has no extended key for (Ctrl+arrows, F11, mouse...).
uint8_t ScanCodeOfFunctionKey(uint32_t key);

// A character typed (already decoded from the locale) as a keystroke:
// Ctrl-C is Ctrl-Break, Ctrl-Z suspends, Backspace (127 or 8) gives 8, other
// control codes pass as typed, text becomes its CP437 code, and a character
// CP437 lacks becomes an extended key with no meaning. A glyph that CP437
// draws for a control code (such as U+263A) is text, not a command, so it
// also gives the extended key with no meaning.
DecodedKey DecodeCharacter(uint32_t code_point);

// Decodes one keystroke that starts with `first`. After an Esc it reads on
// from `source`: nothing more gives a lone Esc (27); a CSI or SS3 sequence
// that the library did not recognise is consumed whole and, like Alt+key,
// gives an extended key with no meaning. A second Esc is left to be read
// as a keystroke of its own (returned through `pushed_back`).
DecodedKey DecodeInput(const TerminalInput& first, TerminalInputSource& source,
                       TerminalInput& pushed_back);

}  // namespace vellix
