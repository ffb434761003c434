#include "cards/card_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <typeinfo>
#include <vector>

#include "cards/card_file_format.h"
#include "files/byte_digest.h"
#include "files/file_locks.h"
#include "files/file_replacement.h"
#include "files/file_services.h"
#include "files/system_calls.h"
#include "forms/field_kind.h"
#include "forms/slider_form_stream.h"

namespace vellix {
namespace {

bool LayoutHoldsTogether(const Form& form, const CardList& cards) {
  if (cards.RecordSize != static_cast<uint16_t>(form.Size) || form.Size < 0) return false;
  int32_t sum = 0;
  for (ListNode* node = form.Fields.First(); node != nullptr; node = form.Fields.Next(node)) {
    const auto& field = static_cast<const Field&>(*node);
    if (field.Size < NeededSize(field)) return false;
    sum += field.Size;
  }
  return sum == form.Size;
}

// A descriptor of the file at the name holding the shared data-range lock,
// so that a save in place does not change the bytes while they are read;
// -1 when the name cannot be opened (the stream then says why).
int OpenLockedForReading(const std::string& file_name) {
  // A few renames in a row are all that concurrent saves can cause.
  for (int attempt = 0; attempt < 16; ++attempt) {
    int fd;
    do {
      fd = system_calls::Calls().open(file_name.c_str(),
                                      O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    (void)file_locks::Lock(fd, file_locks::kDataRange, false, true, file_name);
    // A save by rename puts a new file under the name while this waited.
    struct stat named {};
    struct stat opened {};
    if (system_calls::Calls().stat(file_name.c_str(), &named) == 0 &&
        system_calls::Calls().fstat(fd, &opened) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino) {
      return fd;
    }
    system_calls::Calls().close(fd);
  }
  return -1;
}

// Closes the descriptor, and so ends its lock, when the load ends.
class ReadingLock {
 public:
  explicit ReadingLock(int fd) : fd_(fd) {}
  ~ReadingLock() {
    if (fd_ >= 0) system_calls::Calls().close(fd_);
  }
  ReadingLock(const ReadingLock&) = delete;
  ReadingLock& operator=(const ReadingLock&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Reads on to the end of the file from where the stream's reads stopped,
// adding the bytes to `digest`: so every byte of the file is read once.
bool DigestTheRest(int fd, ByteDigest& digest) {
  std::vector<unsigned char> block(64 * 1024);
  for (;;) {
    const ssize_t got = system_calls::Calls().read(fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    digest.Add(block.data(), static_cast<std::size_t>(got));
  }
}

}  // namespace

FileOutcome ReadCardFile(const std::string& file_name, CardFile& file, CardFileAccess access,
                         uint16_t buffer) {
  const ReadingLock lock(OpenLockedForReading(file_name));
  // A pipe, a socket or a device holds no card file, and the stream's own
  // open of a pipe would wait for a writer.
  struct stat opened {};
  if (lock.fd() >= 0 &&
      (system_calls::Calls().fstat(lock.fd(), &opened) != 0 || !S_ISREG(opened.st_mode))) {
    return kCannotOpen;
  }
  SliderFormStream stream(
      file_name,
      access == CardFileAccess::kToRead ? file_services::kOpenRead : file_services::kOpenReadWrite,
      buffer);
  if (stream.Status != 0) return kCannotOpen;
  // What was loaded is told by the very bytes that were read: a second read
  // for the identity could meet a change made meanwhile and take it for
  // what was loaded.
  ByteDigest read;
  stream.DigestReads(&read);
  std::array<uint8_t, 4> signature{};
  // Status is not looked at here: a short file reads as zeros and fails.
  stream.Read(signature.data(), signature.size());
  if (signature != kCardFileSignature) return kFormatError;
  file.form = std::make_unique<Form>(stream);
  file.cards = std::make_unique<CardList>(stream);
  if (stream.Status != 0) return kReadError;
  if (!LayoutHoldsTogether(*file.form, *file.cards)) return kFormatError;
  stream.DigestReads(nullptr);
  if (!DigestTheRest(stream.Handle, read)) return kReadError;
  // What was read is what the stream's own descriptor holds; the lock's
  // descriptor is the same file unless the name moved in the instant
  // between the two opens, and then the next save's check finds it.
  file.identity = IdentityOf(stream.Handle, false);
  if (!file.identity.known) return kReadError;
  file.identity.size = static_cast<off_t>(read.Length());
  file.identity.hashed = true;
  file.identity.hash = read.Value();
  if (lock.fd() >= 0 && !StillTheSame(IdentityOf(lock.fd(), false), stream.Handle)) {
    file.identity.inode = 0;
    file.identity.device = 0;
  }
  return {};
}

std::string SaveFailureLine(const SaveOutcome& outcome, const std::string& file_name,
                            std::string (*show)(const std::string&)) {
  std::string line(outcome.message);
  line.append(": ").append(show != nullptr ? show(file_name) : file_name);
  if (!outcome.kept_copy.empty()) {
    line.append(kOldContentsKeptIn)
        .append(show != nullptr ? show(outcome.kept_copy) : outcome.kept_copy);
  }
  return line;
}

std::string FindKeptCopy(const std::string& name) {
  // A copy cut short (its name given too early, or its bytes lost in a
  // crash) holds no cards to name.
  return FindKeptCopyThat(name, [](const std::string& copy) {
    CardFile file;
    return ReadCardFile(copy, file, CardFileAccess::kToRead).empty();
  });
}

SaveOutcome OutcomeOf(const FileReplacement& replacement, FileReplacement::Outcome outcome) {
  switch (outcome) {
    case FileReplacement::Outcome::kReplaced:
      return {};
    case FileReplacement::Outcome::kCannotCopy:
      return {kCannotCreate, {}};
    case FileReplacement::Outcome::kWriteFailed:
      break;
    case FileReplacement::Outcome::kOldContentsKept:
      return {kWriteError, replacement.KeptCopy()};
    case FileReplacement::Outcome::kNameTaken:
      return {kCannotCreate, {}, true};
    case FileReplacement::Outcome::kChanged:
      return {kFileChanged, {}, false, true};
    case FileReplacement::Outcome::kNotFlushed:
      return {kWriteError, {}, false, false, true};
  }
  return {kWriteError, {}};
}

SaveOutcome WriteCardFile(FileReplacement& replacement, const Form& form, const CardList& cards,
                          uint16_t buffer) {
  if (!replacement.Ready()) return {kCannotCreate, {}};
  // Declared after the replacement, so that it is closed first.
  SliderFormStream stream(replacement.StreamName(), replacement.StreamMode(), buffer);
  if (stream.Status != 0) return {kCannotCreate, {}};
  StoreCardFile(stream, form, cards);
  if (stream.Status != 0) return {kWriteError, {}};
  return OutcomeOf(replacement, replacement.Finish(stream.Handle));
}

SaveOutcome WriteCardFile(const std::string& file_name, const Form& form, const CardList& cards,
                          const FileIdentity& loaded, uint16_t buffer) {
  FileReplacement replacement(file_name);
  if (loaded.known) replacement.SetGuard([loaded](int fd) { return StillTheSame(loaded, fd); });
  if (MadeAgainMode(loaded) != 0) replacement.SetNewFileMode(MadeAgainMode(loaded));
  return WriteCardFile(replacement, form, cards, buffer);
}

}  // namespace vellix
