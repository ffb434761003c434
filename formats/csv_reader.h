// Rows of CSV (RFC 4180) and of tab-separated text, read from a file a block
// at a time, so that memory holds one row, not the input.
//
// Both end lines as every line-based reader does (formats/text_lines.h). CSV
// takes quoted values: a value that starts
// with a double quote runs to the next lone double quote, "" inside it is
// one quote, and separators and line ends inside it are part of the value.
// A quoted value must be followed by a separator or a line end. Its
// separator is a comma unless another is given (';' for the spreadsheets
// that write it, a tab).
// Tab-separated text has no quoting (a double quote is an ordinary byte);
// a value takes \t, \n, \r and \\ for a tab, a line feed, a carriage return
// and a backslash; any other backslash stands for itself.
#pragma once

#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vellix::formats {

class TextLines;

// A row that cannot be read; line() is where the row starts.
class RowError : public std::runtime_error {
 public:
  RowError(std::size_t line, const std::string& what) : std::runtime_error(what), line_(line) {}
  std::size_t line() const { return line_; }

 private:
  std::size_t line_;
};

class DelimitedReader {
 public:
  enum class Dialect { kCsv, kTsv };
  // Reads `in` in the dialect; `separator` 0 for the dialect's own.
  DelimitedReader(TextLines& in, Dialect dialect, char separator = 0);

  // The input's first line as far as the first block holds it, its line
  // end left out; before the first Next.
  std::string_view FirstLine();
  // The separator from here on; before the first Next.
  void SetSeparator(char separator) { separator_ = separator; }

  // The next row into `values`; false at the end of the input. `line` is
  // the 1-based line on which the row starts; `blank` tells that the row's
  // line was empty (one empty unquoted value). Throws RowError for a
  // quoted value that is not closed or is followed by something else;
  // what the input's source throws.
  bool Next(std::vector<std::string>& values, std::size_t& line, bool& blank);

 private:
  bool EndsValue(int c) const;
  // The rest of a quoted value after its opening quote, into `value` (a
  // row that starts on `line`); returns the byte after the closing quote.
  int ReadQuoted(std::string& value, std::size_t line);
  // An unquoted value from its first byte `c` on, into `value`; returns the
  // byte that ends it.
  int ReadPlain(std::string& value, int c);

  TextLines& in_;
  char separator_;
  bool escapes_;
};

}  // namespace vellix::formats
