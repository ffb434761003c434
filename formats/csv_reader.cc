/*
 * Cuts buffered text into rows, one value at a time. Next picks ReadQuoted or ReadPlain by a
 * value's first byte, and both hand back the byte that ended the value, already taken from the
 * input. That byte steers the loop: a separator starts another value, while a line end or the end
 * of input closes the row.
 */
#include "formats/csv_reader.h"

#include "formats/text_lines.h"

namespace vellix::formats {

DelimitedReader::DelimitedReader(TextLines& in, Dialect dialect, char separator)
    : in_(in),
      separator_(separator != 0             ? separator
                 : dialect == Dialect::kCsv ? ','
                                            : '\t'),
      escapes_(dialect == Dialect::kTsv) {}

std::string_view DelimitedReader::FirstLine() {
  const std::string_view rest = in_.Ahead();
  return rest.substr(0, rest.find_first_of("\r\n"));
}

bool DelimitedReader::EndsValue(int c) const {
  return c < 0 || c == separator_ || TextLines::EndsLine(c);
}

int DelimitedReader::ReadQuoted(std::string& value, std::size_t line) {
  for (;;) {
    int c = in_.Get();
    if (c < 0) throw RowError(line, "a quoted value is not closed");
    if (c == '"') {
      // For "a""b" the second quote is followed by another, so one is skipped and one kept, giving
      // a"b.
      if (in_.Peek() != '"') break;
      in_.Get();
    } else if (TextLines::EndsLine(c)) {
      // Kept as it stands, and counted as one line end.
      if (c == '\r' && in_.Peek() == '\n') {
        value.push_back('\r');
        c = in_.Get();
      }
      in_.TakeLineEnd(c);
    }
    value.push_back(static_cast<char>(c));
  }
  const int c = in_.Get();
  if (!EndsValue(c)) {
    throw RowError(in_.Line() + 1, "a quoted value is followed by more than a separator");
  }
  return c;
}

int DelimitedReader::ReadPlain(std::string& value, int c) {
  while (!EndsValue(c)) {
    if (c != '\\' || !escapes_) {
      // The plain bytes up to the next byte that means something, at once.
      in_.Unget();
      const std::string_view rest = in_.Buffered();
      // Starts at 1 because the byte put back is already known to be plain; for ab,c in CSV the
      // run is ab and the next Get returns the comma. A run cut off by the buffer's end goes on in
      // the next round.
      std::size_t stop = 1;
      while (stop < rest.size() && !EndsValue(static_cast<unsigned char>(rest[stop])) &&
             !(rest[stop] == '\\' && escapes_)) {
        ++stop;
      }
      value.append(rest.substr(0, stop));
      in_.Skip(stop);
      c = in_.Get();
      continue;
    }
    const int e = in_.Peek();
    const char plain = e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e == '\\' ? '\\' : 0;
    if (plain != 0) {
      in_.Get();
      value.push_back(plain);
    } else {
      // Only the backslash is kept here; the byte after it is read as usual, so a separator there
      // still ends the value.
      value.push_back(static_cast<char>(c));
    }
    c = in_.Get();
  }
  return c;
}

bool DelimitedReader::Next(std::vector<std::string>& values, std::size_t& line, bool& blank) {
  if (in_.Peek() < 0) return false;
  line = in_.Line() + 1;
  blank = false;
  std::size_t count = 0;
  for (;;) {
    // Strings left from the previous row are reused, and the resize at the row's end drops any
    // surplus.
    if (count == values.size()) values.emplace_back();
    std::string& value = values[count++];
    value.clear();
    int c = in_.Get();
    // Tab-separated text escapes with backslashes and has no quoting, so a
    // value that starts with a quote there is taken as it stands, as the
    // export writes it.
    if (c == '"' && !escapes_) {
      c = ReadQuoted(value, line);
    } else {
      if (count == 1 && (c < 0 || TextLines::EndsLine(c))) blank = true;
      c = ReadPlain(value, c);
    }
    // A separator promises another value, so a row a, gives two, the second empty.
    if (c == separator_) continue;
    if (c >= 0) in_.TakeLineEnd(c);
    values.resize(count);
    return true;
  }
}

}  // namespace vellix::formats
