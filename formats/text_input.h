// The bytes of an import's input as UTF-8 text, read a block at a time, so
// that an input of any length is streamed.
//
// Input is UTF-8 unless an encoding is named or a byte order mark says
// otherwise: a UTF-8 mark is passed over, a UTF-16LE or UTF-16BE mark has
// the input read in that encoding. A named encoding is anything the
// system's iconv knows; it wins over a mark, which is passed over only when
// it is that encoding's own (the text then starts with U+FEFF).
//
// What is not text is refused before anything else, on its first 64 KiB: a
// zip-based spreadsheet (xlsx, ods), an older one (xls, a compound file),
// and NUL bytes outside UTF-16 and UTF-32.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vellix::formats {

// A file opened to be read, through the table of system calls
// (files/system_calls.h), and closed with the object.
class InputFile {
 public:
  // Opens `path`; Opened() tells whether it could be.
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool Opened() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }

 private:
  int fd_;
};

// The bytes of the open `fd` up to its end, read through the table of
// system calls; throws FormatError ("Disk read error: NAME") when a read
// fails.
std::string ReadWhole(int fd, const std::string& name);
// The whole file; throws FormatError ("Cannot open file: PATH", "Disk
// read error: PATH").
std::string ReadWholeFile(const std::string& path);

class TextInput {
 public:
  // Reads the open descriptor `fd` (not closed here) through the table of
  // system calls; `name` names the input in messages; `encoding` empty for
  // UTF-8 or a mark. Throws FormatError for what is not text, for an
  // encoding iconv does not know, and when the file cannot be read.
  TextInput(int fd, std::string name, std::string encoding);
  // Reads `bytes`, which must outlive the object, as the text of `name`.
  TextInput(std::string_view bytes, std::string name, std::string encoding);
  ~TextInput();
  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;

  // Up to `size` bytes of the text into `out`; 0 at the end. Throws
  // FormatError "NAME:LINE: the text is not ENCODING" for bytes that are
  // not of the named or marked encoding, and when the file cannot be read.
  // (Without an encoding, the bytes are handed on as they are: the values
  // that are not UTF-8 are refused where they are taken.)
  std::size_t Read(char* out, std::size_t size);

  const std::string& Name() const { return name_; }
  // True when an encoding was named: a refusal of UTF-8 needs no hint.
  bool EncodingNamed() const { return named_; }
  // True once the text has held anything but blanks and line ends.
  bool HeldText() const { return held_text_; }

 private:
  void Start();
  // Up to `size` bytes of the input, fewer only at its end.
  std::size_t Fill(char* out, std::size_t size);
  std::size_t ReadRaw(char* out, std::size_t size);
  std::size_t Convert(char* out, std::size_t size);
  void Note(const char* text, std::size_t size);
  void CountLines(const char* from, const char* to);

  int fd_ = -1;  // or, when negative, the bytes of `memory_`
  std::string_view memory_;
  std::string name_;
  std::string encoding_;
  bool named_;
  void* iconv_ = nullptr;  // iconv_t, when the text is converted
  // Raw bytes read but not yet handed on or converted: the first block,
  // then what a conversion left.
  std::vector<char> raw_;
  std::size_t raw_pos_ = 0;
  std::size_t raw_end_ = 0;
  bool raw_eof_ = false;
  bool first_out_ = true;
  bool held_text_ = false;
  std::size_t lines_ = 1;  // of the converted text, for messages
  bool after_cr_ = false;  // the text counted last ended in a CR
};

}  // namespace vellix::formats
