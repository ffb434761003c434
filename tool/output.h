// Where a command's data comes from (standard input or a file, read through
// the table of system calls) and where it goes: standard output, or a file
// that is written whole or not at all, by FileReplacement
// (files/file_replacement.h) as every card file is saved: beside its final
// name and renamed over it, or in place after a copy of the old file is
// kept; a failure on the way (the disk full included) leaves whatever stood
// at the name untouched.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "formats/byte_sink.h"
#include "formats/text_input.h"

namespace vellix {
class FileReplacement;
}

namespace vellix::tool {

// Standard input and output as the process was started with them. A closed
// one is given /dev/null at start, so that no file opened later takes its
// number; this keeps that from passing for an empty input, or for output
// that was written. Call before the process start-up hands them out.
void NoteClosedStandardStreams();
// Throws CommandError ("Cannot open file: standard input") when standard
// input was closed.
void RequireStandardInput();

// The input that a command reads: "-" is standard input, any other name a
// file opened through the table of system calls. Throws CommandError
// ("Cannot open file: standard input" when it was closed, "Cannot open
// file: PATH") when it cannot be opened.
class CommandInput {
 public:
  explicit CommandInput(const std::string& path);

  int Descriptor() const;
  // "standard input" or the path, for messages.
  const std::string& Name() const { return name_; }
  bool FromStandardInput() const { return !file_; }

 private:
  std::string name_;
  std::optional<formats::InputFile> file_;
};

class Output : public formats::ByteSink {
 public:
  // `path` empty or "-" is standard output. A name that is no regular file
  // (a terminal, a pipe, /dev/null) is written directly. Throws CommandError
  // ("Cannot create file: OUT") when the file cannot be made, and when it is
  // the card file `input` itself, which the reading commands never write.
  Output(const std::string& path, const std::string& input);
  // Without Finish: the new file is removed, the name keeps what it had.
  ~Output() override;

  // Writes the rest and puts the file in place. Throws CommandError ("Disk
  // write error: OUT", with "; old contents kept in COPY" when only a copy
  // holds the old contents) when any write failed or ended short, and
  // "Cannot create file: OUT" when the copy of the old file cannot be made.
  void Finish();

 private:
  void WritePending() override;
  [[noreturn]] void Fail(std::string_view message, const std::string& kept_copy = {});

  std::string name_;  // for messages
  std::unique_ptr<FileReplacement> replacement_;
  int16_t handle_ = -1;
  bool own_handle_ = false;
};

}  // namespace vellix::tool
