// Where a PC text attribute becomes the terminal's colours and styles.
#pragma once

#include <cstdint>

namespace vellix {

// What a terminal can show, as the device found it.
enum class TerminalPalette {
  kMonochrome,      // no colours: normal, bright, reverse, underline
  kEightColours,    // bright foregrounds as bold
  kSixteenColours,  // bright foregrounds as the terminal's bright colours
};

struct CellStyle {
  int foreground = 7;  // terminal colour number (ANSI order), 0-15
  int background = 0;  // 0-7
  bool bold = false;
  bool reverse = false;
  bool underline = false;
  bool hidden = false;  // a monochrome attribute that shows nothing

  bool operator==(const CellStyle&) const = default;
};

// The PC numbers its colours blue 1, green 2, red 4; the terminal numbers
// them red 1, green 2, blue 4. Maps one to the other (0-7, both ways).
int AnsiColour(int pc_colour);

// The style of an attribute byte. In colour the foreground has 16 colours,
// the background 8; the blink bit is not drawn. In monochrome the attribute
// is read as the monochrome adapter does: black on black shows nothing,
// black on light grey is reverse, foreground 1 underlines, bit 3 is bright.
CellStyle StyleOf(uint8_t attribute, TerminalPalette palette);

// The colour pair number under which the device registers a foreground and
// background (ANSI numbers, foreground 0-15 or 0-7 by palette). Light grey on
// black gets pair 0, the pair a terminal starts with.
int ColourPairOf(int foreground, int background, TerminalPalette palette);

}  // namespace vellix
