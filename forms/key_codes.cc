/*
 * Folds the console's raw bytes into KeyCodes: a nonzero first byte is the key itself, while 0
 * announces an extended key whose scan code needs a second read.
 */
#include "forms/key_codes.h"

#include "console/console.h"

namespace vellix {

KeyCode TranslateScanCode(uint8_t scan_code) {
  switch (scan_code) {
    case scan::kShiftTab:
    case scan::kUp:
      return KeyUp;
    case scan::kF2:
      return KeyAccept;
    case scan::kHome:
      return KeyHome;
    case scan::kLeft:
      return KeyLeft;
    case scan::kRight:
      return KeyRight;
    case scan::kEnd:
      return KeyEnd;
    case scan::kDown:
      return KeyDown;
    case scan::kInsert:
      return KeyInsert;
    case scan::kDelete:
      return KeyDelete;
    default:
      return KeyNone;
  }
}

KeyCode ReadKeyCode() {
  uint8_t scan_code = 0;
  return ReadKeyCode(scan_code);
}

// The scan code is cleared first, so an ordinary key cannot leave the caller an earlier one.
KeyCode ReadKeyCode(uint8_t& scan_code) {
  scan_code = 0;
  const uint8_t c = ReadRawKey();
  if (c != 0) return c == 9 ? KeyDown : c;
  scan_code = ReadRawKey();
  return TranslateScanCode(scan_code);
}

// Only the first read differs from ReadKeyCode.
KeyCode ReadTextKeyCode() {
  const uint8_t c = ReadTextKey();
  if (c != 0) return c == 9 ? KeyDown : c;
  return TranslateScanCode(ReadRawKey());
}

}  // namespace vellix
