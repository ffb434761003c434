// The screen painter: covers the console's current window with one character
// in one attribute by storing straight into video memory.
#pragma once

#include <cstdint>

namespace vellix {

// Every cell of the current window shows `ch` in `attribute` afterwards; the
// cursor, the current attribute and the window stay as they were. With the
// console's SnowCheck set, each cell is stored inside a display retrace.
void FillWindow(uint8_t ch, uint8_t attribute);

}  // namespace vellix
