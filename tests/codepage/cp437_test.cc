/*
 * Holds the code page 437 conversions against expectations written out by hand: single codes to
 * and from Unicode, strings to and from UTF-8, and case folding. Two tests walk the code range in
 * a loop, the rest check chosen cases. The tests share no state, so they run in any order.
 */
#include "codepage/cp437.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace vellix {
namespace {

TEST(Cp437, EveryCodeHasItsOwnGlyphAndMapsBack) {
  std::set<char32_t> seen;
  // Code 0 stays out: it shows as a blank, as code 32 does, so the two would share a glyph.
  for (int code = 1; code < 256; ++code) {
    const char32_t glyph = cp437::ToUnicode(static_cast<uint8_t>(code));
    EXPECT_TRUE(seen.insert(glyph).second) << "code " << code << " shares its glyph";
    if (code >= 32) {
      const auto back = cp437::FromUnicode(glyph);
      // Stops the test here, since reading an empty optional below would be undefined.
      ASSERT_TRUE(back.has_value()) << "code " << code;
      EXPECT_EQ(*back, code);
    }
  }
}

TEST(Cp437, GlyphsThePcShows) {
  struct Case {
    uint8_t code;
    const char* utf8;
  } cases[] = {
      {1, "☺"},   {7, "•"},   {31, "▼"},  {127, "⌂"}, {128, "Ç"}, {176, "░"},
      {179, "│"}, {186, "║"}, {187, "╗"}, {188, "╝"}, {200, "╚"}, {201, "╔"},
      {205, "═"}, {219, "█"}, {225, "ß"}, {227, "π"}, {254, "■"}, {255, "\u00A0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cp437::ToUtf8(std::string(1, static_cast<char>(c.code))), c.utf8) << int(c.code);
    EXPECT_EQ(cp437::FromUtf8(c.utf8), std::string(1, static_cast<char>(c.code))) << int(c.code);
  }
}

TEST(Cp437, Utf8Decoding) {
  struct Case {
    const char* name;
    std::string utf8;
    std::string cp437;
  } cases[] = {
      {"ascii", "Name: x", "Name: x"},         {"two bytes", "\xC3\xBC", "\x81"},
      {"three bytes", "\xE2\x96\x91", "\xB0"}, {"not in the code page", "\xE2\x82\xAC", "?"},
      {"four bytes", "\xF0\x9F\x98\x80", "?"}, {"cut sequence", "a\xE2\x96", "a??"},
      {"stray continuation", "\x80z", "?z"},   {"overlong", "\xC0\xAF", "??"},
  };
  for (const auto& c : cases) EXPECT_EQ(cp437::FromUtf8(c.utf8), c.cp437) << c.name;
}

TEST(Cp437, NulShowsAsBlank) {
  EXPECT_EQ(cp437::ToUtf8(std::string(1, '\0')), " ");
}

// Capitals fold to their small letters when the code page has both; nothing
// else moves, so a letter without a partner still matches only itself.
TEST(Cp437, FoldCaseOverEveryCode) {
  std::map<uint8_t, uint8_t> folds;
  for (int c = 'A'; c <= 'Z'; ++c) folds[static_cast<uint8_t>(c)] = static_cast<uint8_t>(c + 32);
  const std::pair<const char*, const char*> pairs[] = {
      {"\u00c7", "\u00e7"}, {"\u00dc", "\u00fc"}, {"\u00c9", "\u00e9"}, {"\u00c4", "\u00e4"},
      {"\u00c5", "\u00e5"}, {"\u00c6", "\u00e6"}, {"\u00d6", "\u00f6"}, {"\u00d1", "\u00f1"},
      {"\u03a3", "\u03c3"}, {"\u03a6", "\u03c6"},
  };
  for (const auto& [capital, small] : pairs) {
    folds[static_cast<uint8_t>(cp437::FromUtf8(capital).at(0))] =
        static_cast<uint8_t>(cp437::FromUtf8(small).at(0));
  }
  for (int c = 0; c < 256; ++c) {
    const auto code = static_cast<uint8_t>(c);
    // Looked up with count first, so that operator[] adds no entry; a code without one, small
    // letters included, must come back unchanged.
    const uint8_t expected = folds.count(code) ? folds[code] : code;
    EXPECT_EQ(cp437::FoldCase(code), expected) << "code " << c;
  }
}

}  // namespace
}  // namespace vellix
