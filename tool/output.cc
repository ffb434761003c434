#include "tool/output.h"

#include <sys/stat.h>
#include <unistd.h>

#include "browser/card_file.h"
#include "browser/replace_file.h"
#include "streams/file_services.h"
#include "tool/commands.h"

namespace vellix::tool {
namespace {

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

Output::Output(const std::string& path, const std::string& input) {
  pending_.reserve(2 * kChunk);
  if (path.empty() || path == "-") {
    name_ = "standard output";
    handle_ = STDOUT_FILENO;
    return;
  }
  name_ = path;
  if (!input.empty() && SameFile(path, input)) {
    throw CommandError("will not write over the card file being read: " + path);
  }
  replacement_ = std::make_unique<ReplacementFile>(path);
  const std::string& target = replacement_->InPlace() ? path : replacement_->TemporaryName();
  if (!replacement_->InPlace() && !replacement_->Created()) {
    throw CommandError(std::string(kCannotCreate) + ": " + path);
  }
  const uint16_t mode =
      replacement_->InPlace() ? file_services::kCreate : file_services::kOpenReadWrite;
  if (file_services::Open(target, mode, handle_) != 0) {
    throw CommandError(std::string(kCannotCreate) + ": " + path);
  }
  own_handle_ = true;
}

Output::~Output() {
  if (own_handle_) file_services::Close(handle_);
}

void Output::WritePending() {
  std::size_t done = 0;
  while (done < pending_.size()) {
    const auto count = static_cast<uint16_t>(std::min<std::size_t>(pending_.size() - done, 65535));
    uint16_t written = 0;
    if (file_services::Write(handle_, pending_.data() + done, count, written) != 0 ||
        written != count) {
      Fail();
    }
    done += written;
  }
  pending_.clear();
}

void Output::Fail() {
  pending_.clear();
  if (replacement_) replacement_->Discard();
  throw CommandError(std::string(kWriteError) + ": " + name_);
}

void Output::Finish() {
  WritePending();
  if (!replacement_ || replacement_->InPlace()) return;
  if (!replacement_->Settle(handle_)) Fail();
  file_services::Close(handle_);
  own_handle_ = false;
  if (!replacement_->Commit()) Fail();
}

}  // namespace vellix::tool
