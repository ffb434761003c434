// vCards (2.1, 3.0 and 4.0) as phones, mail programs and address books
// write them, read one at a time from a file or from bytes in memory:
//   - lines ended as formats/text_lines.h ends them; a UTF-8 byte order mark at
//     the start;
//     blank lines anywhere;
//   - folded lines: a line that begins with a blank or a tab continues the
//     one before it; in a quoted-printable value, a line that ends in "="
//     continues on the next (2.1);
//   - a group before the name ("item1.TEL"), names and parameter names in
//     any case (kept in upper case);
//   - parameters NAME=VALUE[,VALUE...], values quoted or not, with the ^n,
//     ^^ and ^' of RFC 6868; a parameter without "=" (2.1's "TEL;CELL")
//     is a TYPE, or the ENCODING when it names one (QUOTED-PRINTABLE,
//     BASE64, 8BIT, 7BIT);
//   - ENCODING=QUOTED-PRINTABLE decoded, then CHARSET (UTF-8, US-ASCII,
//     ISO-8859-1, WINDOWS-1252) turned into UTF-8; ENCODING=b or BASE64
//     marks a binary value, which is passed over with the lines it fills,
//     2.1's unfolded ones up to the blank line after them included;
//   - a vCard inside another (2.1's AGENT) is passed over.
// The value keeps its backslash escapes: how to read them depends on the
// property (see UnescapedText, Components).
//
// Memory: one logical line at a time. A logical line is kept up to
// kMaxLine bytes; what follows is passed over and the property is marked
// `cut`, so that a photo of megabytes costs no memory.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "formats/text_lines.h"

namespace vellix::formats {

// Input that is no vCard, with the line where the fault was found.
class VcardError : public std::runtime_error {
 public:
  VcardError(std::size_t line, const std::string& what) : std::runtime_error(what), line_(line) {}
  std::size_t line() const { return line_; }

 private:
  std::size_t line_;
};

struct VcardParameter {
  std::string name;  // upper case
  std::vector<std::string> values;
};

struct VcardProperty {
  std::string group;
  std::string name;  // upper case
  std::vector<VcardParameter> parameters;
  std::string value;  // decoded to UTF-8 (as far as CHARSET tells), escapes kept
  std::size_t line = 0;
  bool binary = false;  // ENCODING=b: `value` is empty
  bool cut = false;     // longer than kMaxLine: `value` holds its start

  // Whether the parameter so named (upper case) has `wanted` among its
  // values, ignoring case.
  bool Has(std::string_view parameter, std::string_view wanted) const;
  // The first value of the parameter so named, or nullptr.
  const std::string* Parameter(std::string_view parameter) const;
};

struct Vcard {
  std::size_t line = 0;                   // of its BEGIN:VCARD
  std::vector<VcardProperty> properties;  // without BEGIN and END
};

class VcardReader {
 public:
  static constexpr std::size_t kMaxLine = 65536;

  // Reads `file` (not closed here); a read error throws std::runtime_error.
  explicit VcardReader(std::FILE* file);
  // Reads `bytes`, which must outlive the reader.
  explicit VcardReader(std::string_view bytes);
  // Reads what `read(buffer, size)` gives, 0 at the end.
  explicit VcardReader(std::function<std::size_t(char*, std::size_t)> read);

  // The next vCard into `card`; false at the end of the input. Throws
  // VcardError for text outside a vCard, a vCard without END:VCARD, a
  // property line without ":" or without a name, and a CHARSET that is not
  // known.
  bool Next(Vcard& card);

 private:
  // The next physical line into `line` (at most kMaxLine bytes kept,
  // `cut` set when more were passed over); false at the end of the input.
  bool Physical(std::string& line, bool& cut);
  // The next logical line, unfolded; false at the end of the input.
  bool Logical(std::string& line, std::size_t& number, bool& cut);
  void Parse(const std::string& line, std::size_t number, bool cut, VcardProperty& property);

  TextLines lines_;
  bool started_ = false;
  // The physical line read ahead to see whether it continues the last.
  std::string ahead_;
  bool ahead_cut_ = false;
  bool have_ahead_ = false;
};

// A text value with its escapes read: \n and \N a line feed, \\, \,, \;
// and \: the character; a backslash before anything else stands for
// itself.
std::string UnescapedText(std::string_view value);

// The parts of a structured value (N, ADR, ORG), split at the semicolons
// that are not escaped, each part's escapes read.
std::vector<std::string> Components(std::string_view value);

}  // namespace vellix::formats
