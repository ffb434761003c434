#include "formats/text_lines.h"

#include <algorithm>
#include <cstring>

namespace vellix::formats {

TextLines::TextLines(Source read) : read_(std::move(read)), block_(kBlock) {}

bool TextLines::Fill() {
  if (at_end_) return false;
  // What is left of the block is kept, so that Ahead shows it whole.
  std::memmove(block_.data(), block_.data() + pos_, end_ - pos_);
  end_ -= pos_;
  pos_ = 0;
  if (end_ == block_.size()) return true;
  const std::size_t got = read_(block_.data() + end_, block_.size() - end_);
  if (got == 0) at_end_ = true;
  end_ += got;
  return pos_ < end_;
}

std::string_view TextLines::Ahead() {
  // A source may give less than it holds (a pipe), so the block is filled
  // until it is full or the text ends.
  while (!at_end_ && end_ - pos_ < block_.size()) {
    const std::size_t before = end_ - pos_;
    Fill();
    if (end_ - pos_ == before) break;
  }
  return Buffered();
}

void TextLines::TakeLineEnd(int c) {
  if (c == '\r' && Peek() == '\n') ++pos_;
  ++line_;
}

bool TextLines::Next(std::string& line) {
  bool cut = false;
  return Next(line, std::string::npos, cut);
}

bool TextLines::Next(std::string& line, std::size_t most, bool& cut) {
  line.clear();
  cut = false;
  if (Peek() < 0) return false;
  for (;;) {
    if (pos_ == end_ && !Fill()) break;
    const char* from = block_.data() + pos_;
    const char* stop = from;
    const char* end = block_.data() + end_;
    while (stop < end && *stop != '\n' && *stop != '\r') ++stop;
    const auto length = static_cast<std::size_t>(stop - from);
    const std::size_t kept = std::min(length, most - std::min(most, line.size()));
    line.append(from, kept);
    cut = cut || kept < length;
    pos_ += length;
    if (stop == end) continue;
    ++pos_;
    if (*stop == '\r' && Peek() == '\n') ++pos_;
    break;
  }
  ++line_;
  return true;
}

std::size_t TextLines::Read(char* out, std::size_t size) {
  if (pos_ == end_ && !Fill()) return 0;
  const std::size_t count = std::min(size, end_ - pos_);
  std::memcpy(out, block_.data() + pos_, count);
  pos_ += count;
  return count;
}

}  // namespace vellix::formats
