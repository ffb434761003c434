#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "console/terminal_colours.h"
#include "console/terminal_glyphs.h"

namespace vellix {
namespace {

TEST(TerminalColours, PcColoursSwapRedAndBlue) {
  // The PC has blue in bit 0 and red in bit 2, ANSI the other way round: cyan, 3 (011), becomes 6
  // (110), while green, 2, stays.
  const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int pc = 0; pc < 8; ++pc) {
    EXPECT_EQ(AnsiColour(pc), ansi[pc]) << "PC colour " << pc;
    // Swapping two bits twice restores the number, so the same function also leads back.
    EXPECT_EQ(AnsiColour(AnsiColour(pc)), pc);
  }
}

// The low four bits are the foreground, the next three the background. 0x1E has foreground 14,
// which is bright 6: 6 swaps to 3, and brightness adds 8 for 11, or sets bold where there are only
// eight colours. Background 1 swaps to 4.
TEST(TerminalColours, AttributesBecomeStyles) {
  using P = TerminalPalette;
  const struct {
    uint8_t attribute;
    TerminalPalette palette;
    CellStyle style;  // foreground, background, bold, reverse, underline, hidden
  } cases[] = {
      {0x1E, P::kSixteenColours, {11, 4, false, false, false, false}},  // yellow on blue
      {0x9E, P::kSixteenColours, {11, 4, false, false, false, false}},  // blink not drawn
      {0x1E, P::kEightColours, {3, 4, true, false, false, false}},      // bright as bold
      {0x5E, P::kEightColours, {3, 5, true, false, false, false}},
      {0x30, P::kSixteenColours, {0, 6, false, false, false, false}},  // black on cyan
      {0x4C, P::kSixteenColours, {9, 1, false, false, false, false}},  // light red on red
      {0x07, P::kMonochrome, {7, 0, false, false, false, false}},
      {0x0F, P::kMonochrome, {7, 0, true, false, false, false}},
      {0x70, P::kMonochrome, {7, 0, false, true, false, false}},
      {0x78, P::kMonochrome, {7, 0, true, true, false, false}},
      {0x01, P::kMonochrome, {7, 0, false, false, true, false}},
      {0x09, P::kMonochrome, {7, 0, true, false, true, false}},
      {0x00, P::kMonochrome, {7, 0, false, false, false, true}},
      {0x17, P::kMonochrome, {7, 0, false, false, false, false}},
  };
  for (const auto& c : cases) {
    const CellStyle style = StyleOf(c.attribute, c.palette);
    EXPECT_EQ(style, c.style) << "attribute " << int{c.attribute} << " palette "
                              << static_cast<int>(c.palette);
  }
}

// As many different numbers as combinations, all within the range, means that every pair number is
// used exactly once.
TEST(TerminalColours, EveryColourCombinationHasItsOwnPair) {
  const struct {
    TerminalPalette palette;
    int foregrounds;
  } cases[] = {{TerminalPalette::kEightColours, 8}, {TerminalPalette::kSixteenColours, 16}};
  for (const auto& c : cases) {
    std::set<int> pairs;
    for (int background = 0; background < 8; ++background) {
      for (int foreground = 0; foreground < c.foregrounds; ++foreground) {
        const int pair = ColourPairOf(foreground, background, c.palette);
        EXPECT_GE(pair, 0);
        EXPECT_LT(pair, c.foregrounds * 8);  // 8 colours: the 64 pairs such terminals have
        pairs.insert(pair);
      }
    }
    EXPECT_EQ(pairs.size(), static_cast<std::size_t>(c.foregrounds * 8));
    // Curses keeps pair 0 for the terminal's default colours, so white on black has to be the
    // combination that lands there.
    EXPECT_EQ(ColourPairOf(7, 0, c.palette), 0);
  }
}

// With line_drawing set, ch is a letter of the alternate character set and not the text to show:
// 'q' is a horizontal line. Single and double lines share a letter, so 0xC4 and 0xCD both give
// 'q'.
TEST(TerminalGlyphs, StandInsWithoutUtf8) {
  const struct {
    uint8_t code;
    char ch;
    bool line_drawing;
  } cases[] = {
      {'A', 'A', false}, {'~', '~', false},  {0x00, ' ', false}, {0xFF, ' ', false},
      {0xC4, 'q', true}, {0xCD, 'q', true},  {0xB3, 'x', true},  {0xBA, 'x', true},
      {0xDA, 'l', true}, {0xC9, 'l', true},  {0xBF, 'k', true},  {0xBB, 'k', true},
      {0xC0, 'm', true}, {0xC8, 'm', true},  {0xD9, 'j', true},  {0xBC, 'j', true},
      {0xC5, 'n', true}, {0xCE, 'n', true},  {0xB0, 'a', true},  {0xB2, 'a', true},
      {0xDB, '0', true}, {0x82, 'e', false}, {0x8E, 'A', false}, {0xF8, 'f', true},
  };
  for (const auto& c : cases) {
    const GlyphStandIn stand_in = StandInOf(c.code);
    EXPECT_EQ(stand_in.ch, c.ch) << "code " << int{c.code};
    EXPECT_EQ(stand_in.line_drawing, c.line_drawing) << "code " << int{c.code};
  }
}

TEST(TerminalGlyphs, EveryCodeHasAPrintableStandIn) {
  // The letters of the alternate character set that terminfo's acsc names.
  constexpr std::string_view kAcsLetters = "`afghijklmnopqrstuvwxyz{|}~+,-.0";
  for (int code = 0; code < 256; ++code) {
    const GlyphStandIn stand_in = StandInOf(static_cast<uint8_t>(code));
    if (stand_in.line_drawing) {
      EXPECT_NE(kAcsLetters.find(stand_in.ch), std::string_view::npos) << "code " << code;
    }
    // Asked of every code, also those with a line drawing letter, so that plain ASCII alone can
    // show any cell without sending a control character.
    const char ascii = AsciiOf(static_cast<uint8_t>(code));
    EXPECT_TRUE(ascii >= 0x20 && ascii < 0x7F) << "code " << code;
  }
}

// Codes below 32 must give their picture, not the control character: 0x01 is a face, and 0 is a
// blank.
TEST(TerminalGlyphs, Utf8GlyphsAreCp437) {
  EXPECT_EQ(GlyphOf(0), U' ');
  EXPECT_EQ(GlyphOf('A'), U'A');
  EXPECT_EQ(GlyphOf(0x01), U'\u263A');
  EXPECT_EQ(GlyphOf(0xC9), U'\u2554');
  EXPECT_EQ(GlyphOf(0xB1), U'\u2592');
  EXPECT_EQ(GlyphOf(0xDB), U'\u2588');
}

}  // namespace
}  // namespace vellix
