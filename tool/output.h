// Where a command's data goes: standard output, or a file that is written
// whole or not at all, by FileReplacement (files/file_replacement.h) as
// every card file is saved: beside its final name and renamed over it, or
// in place after a copy of the old file is kept; a failure on the way (the
// disk full included) leaves whatever stood at the name untouched.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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

class Output {
 public:
  // `path` empty or "-" is standard output. A name that is no regular file
  // (a terminal, a pipe, /dev/null) is written directly. Throws CommandError
  // ("Cannot create file: OUT") when the file cannot be made, and when it is
  // the card file `input` itself, which the reading commands never write.
  Output(const std::string& path, const std::string& input);
  // Without Finish: the new file is removed, the name keeps what it had.
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // The bytes not yet written; append to it, then call Drain.
  std::string& Pending() { return pending_; }
  // Writes the pending bytes once enough have gathered.
  void Drain() {
    if (pending_.size() >= kChunk) WritePending();
  }
  void Write(std::string_view bytes) {
    pending_.append(bytes);
    Drain();
  }
  // Writes the rest and puts the file in place. Throws CommandError ("Disk
  // write error: OUT", with "; old contents kept in COPY" when only a copy
  // holds the old contents) when any write failed or ended short, and
  // "Cannot create file: OUT" when the copy of the old file cannot be made.
  void Finish();

 private:
  static constexpr std::size_t kChunk = 32768;
  void WritePending();
  [[noreturn]] void Fail(std::string_view message, const std::string& kept_copy = {});

  std::string name_;  // for messages
  std::unique_ptr<FileReplacement> replacement_;
  int16_t handle_ = -1;
  bool own_handle_ = false;
  std::string pending_;
};

}  // namespace vellix::tool
