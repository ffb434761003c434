// KeyCodes: one byte per keystroke. 32 to 255 are text characters (CP437);
// the editing and navigation keys are folded into control codes that
// coincide with control characters, so Ctrl+S works as Left and so on.
#pragma once

#include <cstdint>

#include "console/scan_codes.h"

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

// The KeyCode of an extended key's scan code: 0 for every key with no role.
KeyCode TranslateScanCode(uint8_t scan_code);

// Waits for and consumes exactly one keystroke (for an extended key both of
// the console's reads) and returns its KeyCode. Tab gives KeyDown.
KeyCode ReadKeyCode();
// The same for an editor of text: a character of pasted text comes as if
// typed, where ReadKeyCode passes a paste over.
KeyCode ReadTextKeyCode();
// The same, and `scan_code` gets an extended key's scan code (0 for an
// ordinary key), for a screen that gives keys beyond the KeyCodes a role of
// its own while they stay KeyNone everywhere else.
KeyCode ReadKeyCode(uint8_t& scan_code);

}  // namespace vellix
