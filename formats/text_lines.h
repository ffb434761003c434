// The one splitting of text into lines, for every line-based reader of the
// tool (CSV and TSV outside their quotes, JSON lines, recfiles, vCards): LF,
// CRLF and a lone CR each end a line, also where a block of the input ends
// between the CR and the LF; the last line needs no line end, and the empty
// text after a last line end is no line.
//
// The text comes from a source a block at a time, so that an input of any
// length is streamed; what the readers look at before they read (the start
// of the input, to tell one format from another) stays in the block and is
// read again.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vellix::formats {

class TextLines {
 public:
  // `read(buffer, size)` gives up to `size` bytes, 0 at the end.
  using Source = std::function<std::size_t(char*, std::size_t)>;
  static constexpr std::size_t kBlock = 65536;

  explicit TextLines(Source read);

  // The next line without its line end into `line`, of which at most `most`
  // bytes are kept (`cut` tells that more were passed over); false at the
  // end of the text.
  bool Next(std::string& line);
  bool Next(std::string& line, std::size_t most, bool& cut);
  // The lines that Next gave, or whose ends TakeLineEnd took.
  std::size_t Line() const { return line_; }

  // The text ahead of what was taken, as far as one block holds it.
  std::string_view Ahead();
  // Byte by byte, for the readers of quoted values: the next byte, or -1 at
  // the end.
  int Peek() { return pos_ < end_ || Fill() ? static_cast<unsigned char>(block_[pos_]) : -1; }
  int Get() {
    const int c = Peek();
    if (c >= 0) ++pos_;
    return c;
  }
  // Gives back the byte that the last Get took (which must have taken one).
  void Unget() { --pos_; }
  // True for a byte that ends a line.
  static bool EndsLine(int c) { return c == '\n' || c == '\r'; }
  // After Get gave a CR or LF: takes the LF of a CRLF and counts the line.
  void TakeLineEnd(int c);
  // The bytes of the block from the next one on, which Skip passes over:
  // for runs of plain bytes taken at once.
  std::string_view Buffered() const { return {block_.data() + pos_, end_ - pos_}; }
  void Skip(std::size_t count) { pos_ += count; }

  // Up to `size` bytes of what is ahead, line ends and all; 0 at the end.
  std::size_t Read(char* out, std::size_t size);

 private:
  bool Fill();

  Source read_;
  std::vector<char> block_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
  std::size_t line_ = 0;
};

}  // namespace vellix::formats
