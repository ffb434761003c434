/*
 * Splits delimited text into rows of strings while holding one block of input. Next takes bytes
 * through Get and Peek, which call Fill once the block is used up, and copies plain runs straight
 * from the block. FirstLine looks ahead without consuming, so a caller can choose the separator
 * before reading rows.
 */
#include "tool/csv_reader.h"

#include <cstring>

#include "tool/text_input.h"

namespace vellix::tool {

// The dialect, not the separator, decides between quoting and backslash escapes: CSV with a tab as
// separator still takes quoted values.
DelimitedReader::DelimitedReader(TextInput& in, Dialect dialect, char separator)
    : in_(in),
      separator_(separator != 0             ? separator
                 : dialect == Dialect::kCsv ? ','
                                            : '\t'),
      escapes_(dialect == Dialect::kTsv),
      buffer_(kBlock) {}

bool DelimitedReader::Fill() {
  pos_ = 0;
  end_ = in_.Read(buffer_.data(), buffer_.size());
  return end_ > 0;
}

std::string_view DelimitedReader::FirstLine() {
  if (Peek() < 0) return {};
  const std::string_view rest(buffer_.data() + pos_, end_ - pos_);
  return rest.substr(0, rest.find_first_of("\r\n"));
}

// After a CR or LF taken by Get: counts the line and takes the LF of a CRLF.
void DelimitedReader::EndLine(int c) {
  // Peek may load the next block, so a CRLF split across two blocks still counts as one line.
  if (c == '\r' && Peek() == '\n') Get();
  ++line_;
}

bool DelimitedReader::Next(std::vector<std::string>& values, std::size_t& line, bool& blank) {
  if (Peek() < 0) return false;
  line = line_;
  blank = false;
  std::size_t count = 0;
  const auto next_value = [&]() -> std::string& {
    // Strings left from the previous row are reused; the resize at the row's end drops the
    // surplus.
    if (count == values.size()) values.emplace_back();
    std::string& value = values[count++];
    value.clear();
    return value;
  };
  for (;;) {
    std::string& value = next_value();
    int c = Get();
    // Tab-separated text escapes with backslashes and has no quoting, so a
    // value that starts with a quote there is taken as it stands, as the
    // export writes it.
    if (c == '"' && !escapes_) {
      for (;;) {
        c = Get();
        if (c < 0) throw RowError(line, "a quoted value is not closed");
        if (c == '"') {
          if (Peek() != '"') break;
          Get();
        } else if (c == '\n' || (c == '\r' && Peek() != '\n')) {
          // A CRLF inside quotes counts once, at its LF, though both bytes are kept.
          ++line_;
        }
        value.push_back(static_cast<char>(c));
      }
      c = Get();
      if (c >= 0 && c != separator_ && c != '\n' && c != '\r') {
        throw RowError(line_, "a quoted value is followed by more than a separator");
      }
    } else {
      if (count == 1 && (c == '\n' || c == '\r' || c < 0)) blank = true;
      while (c >= 0 && c != separator_ && c != '\n' && c != '\r') {
        if (c != '\\' || !escapes_) {
          // The plain bytes up to the next byte that means something, at once.
          const char* run = buffer_.data() + pos_ - 1;
          const char* end = buffer_.data() + end_;
          const char* stop = run + 1;
          while (stop < end && *stop != separator_ && *stop != '\n' && *stop != '\r' &&
                 !(*stop == '\\' && escapes_)) {
            ++stop;
          }
          // Copied before Get, which may overwrite the block; a run cut off at the block's end
          // goes on in the next pass.
          value.append(run, stop);
          pos_ = static_cast<std::size_t>(stop - buffer_.data());
          c = Get();
          continue;
        }
        if (c == '\\' && escapes_) {
          // At the end of the input this is -1, which matches no escape, so a final backslash is
          // kept.
          const int e = Peek();
          const char plain = e == 't'    ? '\t'
                             : e == 'n'  ? '\n'
                             : e == 'r'  ? '\r'
                             : e == '\\' ? '\\'
                                         : 0;
          if (plain != 0) {
            Get();
            value.push_back(plain);
            c = Get();
            continue;
          }
        }
        value.push_back(static_cast<char>(c));
        c = Get();
      }
    }
    // A separator promises another value, even an empty one: "a," gives two values.
    if (c == separator_) continue;
    if (c >= 0) EndLine(c);
    values.resize(count);
    return true;
  }
}

}  // namespace vellix::tool
