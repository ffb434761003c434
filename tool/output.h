// Where a command's data goes: standard output, or a file that is written
// whole or not at all. A file is written beside its final name, flushed to
// the disk and only then renamed over it, as the browser saves; a failure
// on the way (the disk full included) removes the new file and leaves
// whatever stood at the name untouched.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vellix {
class ReplacementFile;
}

namespace vellix::tool {

class Output {
 public:
  // `path` empty or "-" is standard output. A name that is no regular file
  // (a terminal, a pipe, /dev/null) is written in place. Throws CommandError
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
  // Writes the rest, settles and renames the file. Throws CommandError
  // ("Disk write error: OUT") when any write failed or ended short.
  void Finish();

 private:
  static constexpr std::size_t kChunk = 32768;
  void WritePending();
  [[noreturn]] void Fail();

  std::string name_;  // for messages
  std::unique_ptr<ReplacementFile> replacement_;
  int16_t handle_ = -1;
  bool own_handle_ = false;
  std::string pending_;
};

}  // namespace vellix::tool
