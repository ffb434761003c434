/*
 * Carries a command's bytes in and out. An input is either descriptor 0 or an opened file; an
 * output is either descriptor 1 or a FileReplacement that takes the name only in Finish. Written
 * bytes collect in pending_ and go out through WritePending, and a failure there or in Finish ends
 * in Fail, which drops the replacement and throws. NoteClosedStandardStreams must run first, since
 * the checks for closed streams rely on its two flags.
 */
#include "tool/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cards/card_file.h"
#include "files/file_replacement.h"
#include "files/file_services.h"
#include "files/system_calls.h"
#include "tool/commands.h"

namespace vellix::tool {
namespace {

bool standard_input_closed = false;
bool standard_output_closed = false;

bool Closed(int descriptor) {
  // Only EBADF counts as closed; another fcntl error leaves the stream regarded as open.
  return ::fcntl(descriptor, F_GETFD) < 0 && errno == EBADF;
}

// Compares device and inode, so a link or another spelling of the path is still recognised. If
// either stat fails, as for an output that does not exist yet, the answer is false.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  const system_calls::Table& calls = system_calls::Calls();
  return calls.stat(a.c_str(), &first) == 0 && calls.stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

void NoteClosedStandardStreams() {
  standard_input_closed = Closed(STDIN_FILENO);
  standard_output_closed = Closed(STDOUT_FILENO);
}

void RequireStandardInput() {
  if (standard_input_closed) throw CommandError(std::string(kCannotOpen) + ": standard input");
}

CommandInput::CommandInput(const std::string& path) {
  if (path == "-") {
    name_ = "standard input";
    RequireStandardInput();
    return;
  }
  name_ = path;
  file_.emplace(path);
  if (!file_->Opened()) throw CommandError(std::string(kCannotOpen) + ": " + path);
}

int CommandInput::Descriptor() const {
  // file_ stays empty only when the path was "-", so its absence stands for standard input.
  return file_ ? file_->Descriptor() : STDIN_FILENO;
}

Output::Output(const std::string& path, const std::string& input) {
  if (path.empty() || path == "-") {
    name_ = "standard output";
    if (standard_output_closed) throw CommandError(std::string(kWriteError) + ": " + name_);
    handle_ = STDOUT_FILENO;
    return;
  }
  name_ = path;
  if (!input.empty() && SameFile(path, input)) {
    throw CommandError("will not write over the card file being read: " + path);
  }
  replacement_ = std::make_unique<FileReplacement>(path, FileReplacement::Target::kOutput);
  if (!replacement_->Ready() ||
      file_services::Open(replacement_->StreamName(), replacement_->StreamMode(), handle_) != 0) {
    throw CommandError(std::string(kCannotCreate) + ": " + path);
  }
  // Set only after the open succeeded, so that the destructor closes this handle but never
  // standard output.
  own_handle_ = true;
}

Output::~Output() {
  if (own_handle_) file_services::Close(handle_);
}

void Output::WritePending() {
  std::size_t done = 0;
  while (done < pending_.size()) {
    // The count is 16 bits wide, so larger data goes out in pieces: 150000 bytes as 65535, 65535
    // and 18930.
    const auto count = static_cast<uint16_t>(std::min<std::size_t>(pending_.size() - done, 65535));
    uint16_t written = 0;
    if (file_services::Write(handle_, pending_.data() + done, count, written) != 0 ||
        written != count) {
      Fail(kWriteError);
    }
    done += written;
  }
  pending_.clear();
}

void Output::Fail(std::string_view message, const std::string& kept_copy) {
  // Emptied first, so the bytes that failed are not offered again by a later write.
  pending_.clear();
  // Without Finish, the replacement leaves the name as it was.
  replacement_.reset();
  throw CommandError(SaveFailureLine({message, kept_copy}, name_));
}

void Output::Finish() {
  WritePending();
  // Standard output has no replacement, so it is done once the pending bytes are written.
  if (!replacement_) return;
  const SaveOutcome outcome = OutcomeOf(*replacement_, replacement_->Finish(handle_));
  if (!outcome.message.empty()) Fail(outcome.message, outcome.kept_copy);
}

}  // namespace vellix::tool
