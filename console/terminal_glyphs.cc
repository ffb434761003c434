#include "console/terminal_glyphs.h"

#include <string_view>

#include "codepage/cp437.h"

namespace vellix {
namespace {

// Stand-ins of codes 0-31, 127 and 128-255, sixteen a row. Where the mask
// row holds 'A', the character is an alternate-character-set letter.
constexpr std::string_view kLowChars =
    " oo*`**~ooo*****"
    "+,|!PS_|-.+,L--.";
constexpr std::string_view kLowMask =
    "    A  A        "
    "AA      AAAA  AA";

constexpr std::string_view kHighChars =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUc}YPf"
    "aiounNao?--?"
    "?!<>"  // split: no trigraph
    "aaaxuuukkuxkjjjk"
    "mvwtqnttmlvwtqnv"
    "vwwmmllnnjl00000"
    "aBG{SsutFOOd8fen"
    "=gzy()/~f~.vn20 ";
// Must match kHighChars in length and order, since one index reads both.
constexpr std::string_view kHighMask =
    "                "
    "            A   "
    "                "
    "AAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAA"
    "   A            "
    " AAA    AA    A ";

}  // namespace

GlyphStandIn StandInOf(uint8_t code) {
  if (code >= 0x20 && code < 0x7F) return GlyphStandIn{static_cast<char>(code), false};
  if (code == 0x7F) return GlyphStandIn{'^', false};
  if (code < 0x20) return GlyphStandIn{kLowChars[code], kLowMask[code] == 'A'};
  // Codes 0x80 to 0xFF remain, so the index is 0 to 127: 0xC4 gives 68, a masked 'q'.
  const std::size_t i = code - 0x80u;
  return GlyphStandIn{kHighChars[i], kHighMask[i] == 'A'};
}

char32_t GlyphOf(uint8_t code) {
  return code == 0 ? U' ' : cp437::ToUnicode(code);
}

char AsciiOf(uint8_t code) {
  const GlyphStandIn stand_in = StandInOf(code);
  // The letter alone is ambiguous: 0xF7 is an unmasked '~' and stays, 0xF9 is masked and becomes
  // '*'.
  if (!stand_in.line_drawing) return stand_in.ch;
  switch (stand_in.ch) {
    case 'q':
      return '-';
    case 'x':
      return '|';
    case 'a':
    case '0':
      return '#';
    case '`':
    case '~':
      return '*';
    case 'f':
      return 'o';
    case 'g':
      return '+';
    case 'y':
    case ',':
      return '<';
    case 'z':
    case '+':
      return '>';
    case '{':
      return 'p';
    case '}':
      return 'L';
    case '-':
      return '^';
    case '.':
      return 'v';
    default:  // corners, tees and crossings
      return '+';
  }
}

}  // namespace vellix
