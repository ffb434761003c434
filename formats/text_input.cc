/*
 * Turns a descriptor or a span of memory into a stream of UTF-8 bytes. Both constructors run
 * Start, which reads the first block, refuses what is not text and settles the encoding; Read then
 * takes its bytes from ReadRaw, or from Convert when an iconv handle is open. Both use up the raw
 * block between raw_pos_ and raw_end_ before they ask Fill, the one place that reads the source,
 * for more.
 */
#include "formats/text_input.h"

#include <fcntl.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cards/card_file.h"
#include "files/system_calls.h"
#include "formats/format_error.h"
#include "formats/value_parse.h"
#include "formats/words.h"

namespace vellix::formats {
namespace {

constexpr std::size_t kBlock = 65536;

iconv_t Handle(void* handle) {
  return static_cast<iconv_t>(handle);
}

// `size` is the number of bytes read, not bytes.size(): the block keeps its full length however
// short the input is.
bool StartsWith(const std::vector<char>& bytes, std::size_t size, std::string_view mark) {
  return size >= mark.size() && std::memcmp(bytes.data(), mark.data(), mark.size()) == 0;
}

// Encodings whose text holds NUL bytes for plain characters.
bool WideEncoding(std::string_view name) {
  std::string upper;
  for (char c : name) upper.push_back(AsciiUpper(c));
  return upper.find("16") != std::string::npos || upper.find("32") != std::string::npos ||
         upper.find("UCS") != std::string::npos || upper.find("UNICODE") != std::string::npos;
}

}  // namespace

InputFile::InputFile(const std::string& path)
    : fd_(system_calls::Calls().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0)) {}

InputFile::~InputFile() {
  if (fd_ >= 0) system_calls::Calls().close(fd_);
}

std::string ReadWhole(int fd, const std::string& name) {
  auto& calls = system_calls::Calls();
  std::string bytes;
  char block[65536];
  for (;;) {
    const ssize_t count = calls.read(fd, block, sizeof block);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw FormatError(std::string(kReadError) + ": " + name);
    if (count == 0) return bytes;
    bytes.append(block, static_cast<std::size_t>(count));
  }
}

std::string ReadWholeFile(const std::string& path) {
  const InputFile file(path);
  if (!file.Opened()) throw FormatError(std::string(kCannotOpen) + ": " + path);
  return ReadWhole(file.Descriptor(), path);
}

// named_ is settled before Start runs, so it stays false when Start later fills encoding_ from a
// byte order mark.
TextInput::TextInput(int fd, std::string name, std::string encoding)
    : fd_(fd),
      name_(std::move(name)),
      encoding_(std::move(encoding)),
      named_(!encoding_.empty()),
      raw_(kBlock) {
  Start();
}

TextInput::TextInput(std::string_view bytes, std::string name, std::string encoding)
    : memory_(bytes),
      name_(std::move(name)),
      encoding_(std::move(encoding)),
      named_(!encoding_.empty()),
      raw_(kBlock) {
  Start();
}

std::size_t TextInput::Fill(char* out, std::size_t size) {
  if (fd_ < 0) {
    const std::size_t count = std::min(size, memory_.size());
    std::memcpy(out, memory_.data(), count);
    memory_.remove_prefix(count);
    return count;
  }
  auto& calls = system_calls::Calls();
  std::size_t count = 0;
  // A pipe may give less than was asked for, so only a read of 0 ends the loop. Callers rely on
  // this: a short count from Fill means the end of the input.
  while (count < size) {
    const ssize_t got = calls.read(fd_, out + count, size - count);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw FormatError(std::string(kReadError) + ": " + name_);
    if (got == 0) break;
    count += static_cast<std::size_t>(got);
  }
  return count;
}

void TextInput::Start() {
  raw_end_ = Fill(raw_.data(), raw_.size());
  // An input of exactly 65536 bytes is not yet known to have ended here; the next Fill gives 0 and
  // settles it.
  raw_eof_ = raw_end_ < raw_.size();
  // Zip (xlsx, ods) and the compound file of the older spreadsheets (xls).
  if (StartsWith(raw_, raw_end_, "PK\x03\x04") ||
      StartsWith(raw_, raw_end_, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
    throw FormatError(name_ + " is a spreadsheet file, not CSV: save it as CSV first");
  }
  std::string from = encoding_;
  if (from.empty()) {
    if (StartsWith(raw_, raw_end_, "\xEF\xBB\xBF")) {
      raw_pos_ = 3;
    } else if (StartsWith(raw_, raw_end_, "\xFF\xFE")) {
      from = "UTF-16LE";
      raw_pos_ = 2;
    } else if (StartsWith(raw_, raw_end_, "\xFE\xFF")) {
      from = "UTF-16BE";
      raw_pos_ = 2;
    }
  }
  // `from` is tested rather than encoding_, so that a UTF-16 mark found above also lets NUL bytes
  // through.
  if (!WideEncoding(from) && std::memchr(raw_.data(), 0, raw_end_) != nullptr) {
    throw FormatError(name_ + " holds NUL bytes: it is not text");
  }
  // Whether the input holds more than blanks and line ends is told by
  // what it starts with, so that a refusal of its first bytes is not taken
  // for an empty input (the NUL bytes of UTF-16 blanks passed over).
  for (std::size_t i = raw_pos_; i < raw_end_ && !held_text_; ++i) {
    const char c = raw_[i];
    held_text_ = c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != 0;
  }
  if (from.empty()) return;
  const iconv_t handle = iconv_open("UTF-8", from.c_str());
  if (handle == reinterpret_cast<iconv_t>(-1)) {
    throw FormatError("no encoding is named \"" + ShownInMessage(encoding_) +
                      "\" (iconv --list names them)");
  }
  // The refusals above all come before a handle is open: a constructor that throws runs no
  // destructor to close it.
  iconv_ = handle;
  // Convert names the encoding in its refusal, so one told by a mark is kept here.
  if (encoding_.empty()) encoding_ = from;
}

TextInput::~TextInput() {
  if (iconv_ != nullptr) iconv_close(Handle(iconv_));
}

void TextInput::Note(const char* text, std::size_t size) {
  if (!held_text_) {
    held_text_ = std::any_of(
        text, text + size, [](char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n'; });
  }
}

void TextInput::CountLines(const char* from, const char* to) {
  // As the line splitter ends lines (formats/text_lines.h): a CR, an LF, a CRLF.
  for (const char* p = from; p < to; ++p) {
    // A CRLF counts once, at its CR. after_cr_ lasts from call to call, so a CR that ends one
    // block and an LF that starts the next are still one line end.
    if (*p == '\r' || (*p == '\n' && !after_cr_)) ++lines_;
    after_cr_ = *p == '\r';
  }
}

std::size_t TextInput::ReadRaw(char* out, std::size_t size) {
  std::size_t count = 0;
  // What Start read goes out first, and a call that takes from it does not read on: asked for
  // 70000 bytes with 65536 in the block, it gives 65536. Later calls read straight into `out`.
  if (raw_pos_ < raw_end_) {
    count = std::min(size, raw_end_ - raw_pos_);
    std::memcpy(out, raw_.data() + raw_pos_, count);
    raw_pos_ += count;
  } else if (!raw_eof_) {
    count = Fill(out, size);
    raw_eof_ = count < size;
  }
  return count;
}

std::size_t TextInput::Convert(char* out, std::size_t size) {
  char* next = out;
  std::size_t room = size;
  bool cut = false;  // a character was cut at the end of the raw bytes
  for (;;) {
    // The unconverted rest moves to the front and the block is filled behind it. With two bytes of
    // a three-byte character left, 65534 more are asked for, and the character is whole on the
    // next round.
    if ((cut || raw_end_ - raw_pos_ < 16) && !raw_eof_) {
      std::memmove(raw_.data(), raw_.data() + raw_pos_, raw_end_ - raw_pos_);
      raw_end_ -= raw_pos_;
      raw_pos_ = 0;
      const std::size_t want = raw_.size() - raw_end_;
      const std::size_t got = Fill(raw_.data() + raw_end_, want);
      raw_eof_ = got < want;
      raw_end_ += got;
    }
    if (raw_pos_ == raw_end_) break;
    char* in = raw_.data() + raw_pos_;
    std::size_t left = raw_end_ - raw_pos_;
    const std::size_t done = iconv(Handle(iconv_), &in, &left, &next, &room);
    // iconv moves `in` past what it converted, also when it stops early, so the next round or call
    // starts at the first byte not yet used.
    raw_pos_ = static_cast<std::size_t>(in - raw_.data());
    cut = false;
    if (done == static_cast<std::size_t>(-1)) {
      // E2BIG: the output is full. EINVAL: a character cut short, which
      // the next block completes unless the input ends there.
      if (errno == EILSEQ || (errno == EINVAL && raw_eof_)) {
        // Bytes that are no text are more than blanks: the refusal is this.
        held_text_ = true;
        // The text converted before the bad bytes is lost with the exception, but its lines must
        // count for the message to name the right one.
        CountLines(out, next);
        throw FormatError(name_ + ":" + std::to_string(lines_) + ": the text is not " +
                          ShownInMessage(encoding_));
      }
      cut = errno == EINVAL;
    }
    // A return of 0 would mean the end of the text, so a round that used bytes without giving text
    // goes on to another.
    if (next != out && !cut) break;
  }
  CountLines(out, next);
  return static_cast<std::size_t>(next - out);
}

std::size_t TextInput::Read(char* out, std::size_t size) {
  // With no room for output, Convert's loop could not end while input is left.
  if (size == 0) return 0;
  std::size_t count = iconv_ != nullptr ? Convert(out, size) : ReadRaw(out, size);
  if (first_out_ && count > 0) {
    first_out_ = false;
    // A named encoding's own mark comes out as U+FEFF.
    if (iconv_ != nullptr && count >= 3 && std::memcmp(out, "\xEF\xBB\xBF", 3) == 0) {
      std::memmove(out, out + 3, count - 3);
      count -= 3;
      // The mark was all that this read gave; returning 0 would look like the end. first_out_ is
      // already false, so this recurs only once.
      if (count == 0) return Read(out, size);
    }
  }
  Note(out, count);
  return count;
}

}  // namespace vellix::formats
