/*
 * Splits an attribute byte into colours and flags, turns PC colour numbers into ANSI ones, and
 * numbers the pairs.
 */
#include "console/terminal_colours.h"

namespace vellix {

int AnsiColour(int pc_colour) {
  // Bits 0 and 2 trade places and bit 1 stays: 6 (110) becomes 3 (011), and 5 stays 5.
  return ((pc_colour & 1) << 2) | (pc_colour & 2) | ((pc_colour & 4) >> 2);
}

CellStyle StyleOf(uint8_t attribute, TerminalPalette palette) {
  const int foreground = attribute & 0x07;
  const int background = (attribute >> 4) & 0x07;
  const bool bright = (attribute & 0x08) != 0;
  CellStyle style;
  switch (palette) {
    case TerminalPalette::kMonochrome:
      style.bold = bright;
      if (background == 7 && foreground == 0) {
        style.reverse = true;
      } else if (foreground == 0 && background == 0) {
        style.hidden = true;
      } else if (foreground == 1) {
        style.underline = true;
      }
      // Leaves before the background is set, so monochrome cells keep the default colours.
      return style;
    case TerminalPalette::kEightColours:
      style.foreground = AnsiColour(foreground);
      style.bold = bright;
      break;
    case TerminalPalette::kSixteenColours:
      style.foreground = AnsiColour(foreground) + (bright ? 8 : 0);
      break;
  }
  style.background = AnsiColour(background);
  return style;
}

int ColourPairOf(int foreground, int background, TerminalPalette palette) {
  const int per_background = palette == TerminalPalette::kSixteenColours ? 16 : 8;
  // The XOR only swaps numbers within a group of eight, so pairs stay distinct: 7 on 0 gives 0,
  // and 0 on 0 gives 7.
  return (background * per_background + foreground) ^ 7;
}

}  // namespace vellix
