// Code page 437, the PC's character set, against Unicode: every one of the 256
// codes has a glyph, the control codes 1 to 31 and 127 included.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellix::cp437 {

// The Unicode code point that the PC shows for the code (0 shows as U+0000).
char32_t ToUnicode(uint8_t code);
// The code whose glyph is the code point, if there is one. The ASCII control
// characters map to themselves.
std::optional<uint8_t> FromUnicode(char32_t code_point);

// UTF-8 of one code point.
void AppendUtf8(std::string& out, char32_t code_point);
// CP437 text to UTF-8, every code by its glyph (0 as a blank).
std::string ToUtf8(std::string_view cp437);
// Decodes the UTF-8 code point at text[pos], advancing pos; an ill-formed
// sequence gives U+FFFD and advances by one byte.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos);
// UTF-8 text to CP437; a character that CP437 lacks becomes `missing`.
std::string FromUtf8(std::string_view utf8, char missing = '?');

// The small letter of a capital letter whose small letter code page 437 also
// has (A to a, \u00c4 to \u00e4, \u00c9 to \u00e9, \u03a3 to \u03c3, ...); every other
// code unchanged. Searches and sorts that ignore case compare folded codes, so
// that a letter without a partner in the code page still matches only itself.
uint8_t FoldCase(uint8_t code);

}  // namespace vellix::cp437
