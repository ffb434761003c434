// The reverse of formats/field_values.h: data values, as the export formats
// write them, taken back into a form's fields the way the browser's editor
// takes what the user typed, through the field kinds' own conversions.
//
//   string   at most Len characters and at most 79 (what the editor holds),
//            each a character that code page 437 has (UTF-8 in, CP437 kept);
//   integer  the text to integer conversion of the fields (leading blanks,
//            a sign, decimal digits or $ and hexadecimal digits), within Min
//            and Max;
//   padded   likewise, as a number: "42" and "00042" both give 42 (the
//            editor's five-character rule is a rule of its display);
//   real     the fields' text to real conversion, rounded to the nearest
//            6-byte real, refused when it overflows or when the value, shown
//            with the field's decimals, is wider than Len;
//   slider   a whole number within Min and Max on a step of Delta from Min,
//            or Max itself (which the editor's End key gives).
// The kind's cleared value is always taken: it is what a card holds for a
// field the user never filled, and what an absent column gives.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "formats/field_values.h"
#include "forms/field.h"
#include "forms/number_text.h"

namespace vellix::formats {

// Stores the UTF-8 data value into the field, which holds whatever it held
// before (usually its cleared value) when the value is refused. Returns the
// reason for a refusal ("\"150\" is above the highest value, 100"), empty
// when the value was taken.
// With `truncate`, a string longer than its field is cut at a character to
// the field's length and taken, `cut` set.
std::string PutValue(Field& field, FieldKind kind, std::string_view text);
std::string PutValue(Field& field, FieldKind kind, std::string_view text, bool truncate, bool& cut);

// How a value's text is read before its field takes it: the options of the
// commands that take values (import, and those that set them).
struct ValueOptions {
  // Each line end (CR, LF, CRLF) and tab as one blank, where a control
  // character would be refused.
  bool flatten = false;
  // A character that code page 437 lacks, in a string value, as its
  // nearest text in code page 437 (formats/transliteration.h).
  bool transliterate = false;
  // A string longer than its field cut to the field's length.
  bool truncate = false;
  // A real's decimal sign, '.' or ','; a comma is taken as the sign only
  // in a value with one comma and no point.
  char decimal = '.';
  // What groups the digits of numbers ('.', ' ', ',', '\''), taken out
  // before three digits that follow a digit; 0 for none. A number in which
  // it stands between digits otherwise ("1.234.56"), or whose first group
  // begins with a zero ("0.125"), is read as it stands.
  char thousands = 0;
};

// What the options changed, counted over every value read with them.
struct ValueChanges {
  std::size_t transliterated = 0;
  std::size_t cut = 0;
};

// The one reading of a value's text into a field: a control character
// refused ("holds a line end") unless `flatten` makes it a blank, the text
// transliterated, a number's decimal comma and grouping read, then PutValue.
// Returns the reason for a refusal, naming the option that would take the
// value where there is one ("(pass --truncate to cut values to their
// field)"); empty when the value was taken.
std::string ReadValue(Field& field, FieldKind kind, std::string_view text,
                      const ValueOptions& options, ValueChanges& changes);

// True for text that is all UTF-8.
bool IsUtf8(std::string_view text);

// `text` as a one-line message shows it: at most 40 characters, then "...",
// with line ends, tabs and other control bytes escaped (\n, \r, \t, \xNN),
// as are bytes that are not UTF-8 (\xNN), C1 controls and byte order marks
// (\u0085, \uFEFF).
// A value of megabytes, or one holding line ends, would otherwise flood or
// break the line.
std::string ShownInMessage(std::string_view text);
// ShownInMessage in double quotes, as a message quotes a value.
std::string Quoted(std::string_view text);

// ToCp437's reason for bytes that are not UTF-8.
inline constexpr std::string_view kNotUtf8 = "the text is not UTF-8";

// UTF-8 text in code page 437, or the reason it cannot be: a character that
// the code page lacks, or bytes that are not UTF-8.
std::string ToCp437(std::string_view utf8, std::string& cp437);

// The width of a real's shown text, which forms/number_text.h finds.
using vellix::ShownRealWidth;

}  // namespace vellix::formats
