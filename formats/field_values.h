// The one place where a card file's fields become names and data values, the
// same in every output format, and (for the writing commands) where data
// values become field bytes again.
//
// Names: a field's name is the one that forms/field_names.h gives it, in
// UTF-8.
//
// Data values, from the field's bytes in a card record:
//   string          the characters that the length byte counts, at most the
//                   bytes the field holds and at most 79 (what the browser
//                   shows), each CP437 code as its glyph in UTF-8;
//   integer, padded plain decimal ("42", "-7"; no zeros in front);
//   real            the shortest decimal text that reads back to the same 6
//                   bytes, in plain notation ("0.1", "-80.5", "0" for
//                   every real whose exponent byte is 0);
//   slider          its 16-bit value in decimal.
// The kinds, their names and which of them are numbers are those of the
// table in forms/field_kind.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forms/field.h"
#include "forms/field_kind.h"
#include "forms/form.h"
#include "forms/six_byte_real.h"

namespace vellix::formats {

// One field of a form as the tool sees it.
struct Column {
  std::string name;  // UTF-8, unique within the form
  FieldKind kind;
  const Field* field;  // the form's field; lives as long as the form
  std::size_t offset;  // of the value in a card record
  std::size_t size;    // bytes of the value: the field's Size, 0 if below 0
};

// The columns of a form, one per field in form order, named by the rules
// above.
std::vector<Column> ColumnsOf(const Form& form);

// The name of a title (CP437) before repeats are resolved: "Field N" when
// the rules leave nothing, N being `place` (1-based).
std::string BaseName(std::string_view title, std::size_t place);

// Appends the column's data value in `record` to `out` (UTF-8).
// REQUIRES: record holds at least offset + size bytes, which the loader's
// layout checks guarantee for every record of a loaded file. A value smaller
// than its kind's bytes (a damaged field) takes the missing bytes as zero.
void AppendValue(const Column& column, const uint8_t* record, std::string& out);

// Appends CP437 text as UTF-8, each code as its glyph, code 0 as a blank.
void AppendGlyphText(std::string_view cp437_text, std::string& out);

// The shortest decimal text that reads back to the very same 6 bytes
// through the real fields' text conversion: the fewest significant digits
// that do, in plain decimal notation without an exponent ("2.5", "-0.001",
// "170000000000000000000000000000000000000"), which JSON, CSV readers and
// recfiles all take as a number.
std::string RealText(const SixByteReal& bytes);
void AppendReal(const SixByteReal& bytes, std::string& out);

}  // namespace vellix::formats

namespace vellix::formats {

// True for a string field that can hold no character (a length of 0, or no
// value bytes at all): its value is always empty, so the column exports
// leave it out, while layouts keep it and an import still takes its
// empty values.
inline bool HoldsNothing(const Column& column) {
  return KindInfo(column.kind).counted_text && column.size <= 1;
}

}  // namespace vellix::formats
