#include "console/terminal_keys.h"

#include <curses.h>

#include "console/cp437.h"
#include "console/scan_codes.h"

namespace vellix {
namespace {

constexpr uint32_t kEsc = 27;

DecodedKey Key(uint8_t ch, uint8_t scan = 0) {
  DecodedKey decoded;
  decoded.action = DecodedKey::Action::kKey;
  decoded.key.ch = ch;
  decoded.key.scan = scan;
  return decoded;
}

DecodedKey Extended(uint8_t scan) {
  return Key(0, scan);
}

// ECMA-48: parameter and intermediate bytes, then one final byte.
bool IsSequenceFinal(uint32_t c) {
  return c >= 0x40 && c <= 0x7E;
}
bool IsSequenceBody(uint32_t c) {
  return c >= 0x20 && c <= 0x3F;
}

}  // namespace

uint8_t ScanCodeOfFunctionKey(uint32_t key) {
  switch (key) {
    case KEY_UP:
      return scan::kUp;
    case KEY_DOWN:
      return scan::kDown;
    case KEY_LEFT:
      return scan::kLeft;
    case KEY_RIGHT:
      return scan::kRight;
    case KEY_HOME:
    case KEY_A1:  // the keypad's corners stand for Home, PgUp, End, PgDn
      return scan::kHome;
    case KEY_END:
    case KEY_C1:
      return scan::kEnd;
    case KEY_PPAGE:
    case KEY_A3:
      return scan::kPageUp;
    case KEY_NPAGE:
    case KEY_C3:
      return scan::kPageDown;
    case KEY_IC:
      return scan::kInsert;
    case KEY_DC:
      return scan::kDelete;
    case KEY_BTAB:
      return scan::kShiftTab;
    default:
      break;
  }
  if (key >= static_cast<uint32_t>(KEY_F(1)) && key <= static_cast<uint32_t>(KEY_F(10))) {
    return static_cast<uint8_t>(scan::kF1 + (key - static_cast<uint32_t>(KEY_F(1))));
  }
  return 0;
}

DecodedKey DecodeCharacter(uint32_t code_point) {
  switch (code_point) {
    case 0:  // Ctrl-@ is the PC's extended key 3
      return Extended(3);
    case 3: {
      DecodedKey decoded = Key(0);
      decoded.key.ctrl_break = true;
      return decoded;
    }
    case 26:
      return DecodedKey{DecodedKey::Action::kSuspend, {}};
    case 127:
      return Key(8);
    default:
      break;
  }
  if (code_point < 32) return Key(static_cast<uint8_t>(code_point));
  const std::optional<uint8_t> code = cp437::FromUnicode(static_cast<char32_t>(code_point));
  if (!code.has_value() || *code < 32) return Extended(0);
  return Key(*code);
}

DecodedKey DecodeInput(const TerminalInput& first, TerminalInputSource& source,
                       TerminalInput& pushed_back) {
  pushed_back = TerminalInput{};
  switch (first.kind) {
    case TerminalInput::Kind::kNone:
      return DecodedKey{};
    case TerminalInput::Kind::kFunctionKey:
      if (first.value == static_cast<uint32_t>(KEY_RESIZE)) {
        return DecodedKey{DecodedKey::Action::kResize, {}};
      }
      if (first.value == static_cast<uint32_t>(KEY_BACKSPACE)) return Key(8);
      if (first.value == static_cast<uint32_t>(KEY_ENTER)) return Key(13);
      return Extended(ScanCodeOfFunctionKey(first.value));
    case TerminalInput::Kind::kCharacter:
      break;
  }
  if (first.value != kEsc) return DecodeCharacter(first.value);

  // The library has already waited its escape delay: what follows at once
  // was sent together with the Esc.
  const TerminalInput next = source.Next(0);
  if (next.kind == TerminalInput::Kind::kNone) return Key(27);
  if (next.kind == TerminalInput::Kind::kFunctionKey) return Extended(0);  // Alt+F-key
  if (next.value == kEsc) {
    pushed_back = next;
    return Key(27);
  }
  if (next.value == '[' || next.value == 'O') {
    // A sequence the terminal description does not know. SS3 has one final
    // byte; CSI runs to its final byte. A byte that fits neither ends it too.
    const bool csi = next.value == '[';
    for (;;) {
      const TerminalInput c = source.Next(kSequenceWaitMs);
      if (c.kind != TerminalInput::Kind::kCharacter) break;
      if (!csi || IsSequenceFinal(c.value) || !IsSequenceBody(c.value)) break;
    }
  }
  return Extended(0);
}

}  // namespace vellix
