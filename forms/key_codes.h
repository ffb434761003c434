// KeyCodes: one byte per keystroke. 32 to 255 are text characters (CP437);
// the editing and navigation keys are folded into control codes that
// coincide with control characters, so Ctrl+S works as Left and so on.
#pragma once

#include <cstdint>

namespace vellix {

using KeyCode = uint8_t;

inline constexpr KeyCode KeyNone = 0;  // an extended key with no meaning
inline constexpr KeyCode KeyHome = 1;
inline constexpr KeyCode KeyRight = 4;
inline constexpr KeyCode KeyUp = 5;
inline constexpr KeyCode KeyEnd = 6;
inline constexpr KeyCode KeyDelete = 7;
inline constexpr KeyCode KeyBackspace = 8;
inline constexpr KeyCode KeyAccept = 10;
inline constexpr KeyCode KeyEnter = 13;
inline constexpr KeyCode KeyRestore = 18;
inline constexpr KeyCode KeyLeft = 19;
inline constexpr KeyCode KeyInsert = 22;
inline constexpr KeyCode KeyDown = 24;
inline constexpr KeyCode KeyClearLine = 25;
inline constexpr KeyCode KeyEscape = 27;

// PC scan codes of the extended keys that the terminal device delivers.
namespace scan {
inline constexpr uint8_t kShiftTab = 15;
inline constexpr uint8_t kF1 = 59;
inline constexpr uint8_t kF2 = 60;
inline constexpr uint8_t kF10 = 68;
inline constexpr uint8_t kHome = 71;
inline constexpr uint8_t kUp = 72;
inline constexpr uint8_t kPageUp = 73;
inline constexpr uint8_t kLeft = 75;
inline constexpr uint8_t kRight = 77;
inline constexpr uint8_t kEnd = 79;
inline constexpr uint8_t kDown = 80;
inline constexpr uint8_t kPageDown = 81;
inline constexpr uint8_t kInsert = 82;
inline constexpr uint8_t kDelete = 83;
}  // namespace scan

// The KeyCode of an extended key's scan code: 0 for every key with no role.
KeyCode TranslateScanCode(uint8_t scan_code);

// Waits for and consumes exactly one keystroke (for an extended key both of
// the console's reads) and returns its KeyCode. Tab gives KeyDown.
KeyCode ReadKeyCode();

}  // namespace vellix
