// Where a CP437 code becomes what the terminal draws: its Unicode glyph in a
// UTF-8 locale, else a line-drawing character or an ASCII stand-in.
#pragma once

#include <cstdint>

namespace vellix {

// A stand-in for a terminal without UTF-8. When `line_drawing` is set, `ch`
// is the terminal's alternate-character-set letter (as in the acsc
// capability: 'q' horizontal line, 'x' vertical line, 'a' shade, '0' block);
// otherwise `ch` is a printable ASCII character.
struct GlyphStandIn {
  char ch = '?';
  bool line_drawing = false;
};

// Every code has a stand-in: ASCII as itself, code 0 and 255 as a blank,
// frames as lines and corners (double ones as single), shades and blocks as
// the terminal's shade and block, accented letters as their base letter.
GlyphStandIn StandInOf(uint8_t code);

// The code point a UTF-8 terminal draws for the code: its CP437 glyph, and
// a blank for 0.
char32_t GlyphOf(uint8_t code);

// The glyph of the code in line output without UTF-8: a plain ASCII
// character (line-drawing stand-ins become '-', '|', '+' and '#').
char AsciiOf(uint8_t code);

}  // namespace vellix
