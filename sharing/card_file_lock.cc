#include "sharing/card_file_lock.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>

#include "files/file_locks.h"
#include "files/system_calls.h"

namespace vellix {
namespace {

using system_calls::Calls;

// An exclusive lock needs a descriptor open for writing; a writing command
// may write the file anyway.
int OpenForLock(const std::string& file_name, bool exclusive = false) {
  int fd;
  do {
    fd = Calls().open(file_name.c_str(),
                      (exclusive ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// True when the descriptor is still the file that the name stands for: a
// save renames a new file over the name, and a lock on the old one would
// guard nothing.
bool StillNamed(int descriptor, const std::string& file_name) {
  struct stat open_file {};
  struct stat named {};
  return Calls().fstat(descriptor, &open_file) == 0 &&
         Calls().stat(file_name.c_str(), &named) == 0 && open_file.st_dev == named.st_dev &&
         open_file.st_ino == named.st_ino;
}

// Opens the file and locks its open range, again as long as the name moves
// to another file under the lock.
file_locks::Result Lock(const std::string& file_name, bool exclusive, bool wait, int& descriptor) {
  // A few renames in a row are all that concurrent saves can cause.
  for (int attempt = 0; attempt < 16; ++attempt) {
    descriptor = OpenForLock(file_name, exclusive);
    if (descriptor < 0) return file_locks::Result::kUnsupported;
    const file_locks::Result result =
        file_locks::Lock(descriptor, file_locks::kOpenRange, exclusive, wait, file_name);
    if (result == file_locks::Result::kHeld && StillNamed(descriptor, file_name)) return result;
    Calls().close(descriptor);
    descriptor = -1;
    if (result != file_locks::Result::kHeld) return result;
  }
  return file_locks::Result::kUnsupported;
}

}  // namespace

SharedCardFileLock::SharedCardFileLock(const std::string& file_name) : file_name_(file_name) {
  if (Lock(file_name_, false, false, descriptor_) != file_locks::Result::kBusy) return;
  // A writing command has the file; wait for it, as short as its write.
  (void)Lock(file_name_, false, true, descriptor_);
}

SharedCardFileLock::~SharedCardFileLock() {
  if (descriptor_ >= 0) Calls().close(descriptor_);
}

bool SharedCardFileLock::Follow() {
  if (descriptor_ >= 0 && StillNamed(descriptor_, file_name_)) return true;
  int fresh = -1;
  const file_locks::Result result = Lock(file_name_, false, false, fresh);
  if (result == file_locks::Result::kBusy) return false;
  if (descriptor_ >= 0) Calls().close(descriptor_);
  descriptor_ = fresh;
  return true;
}

LockOutcome TryExclusiveLock(const std::string& file_name, ExclusiveLock& lock) {
  lock = {};
  int descriptor = -1;
  switch (Lock(file_name, true, false, descriptor)) {
    case file_locks::Result::kHeld: {
      struct stat info {};
      if (Calls().fstat(descriptor, &info) == 0) {
        lock.device = info.st_dev;
        lock.inode = info.st_ino;
      }
      return LockOutcome::kHeld;  // the descriptor stays open, and so the lock
    }
    case file_locks::Result::kUnsupported:
    case file_locks::Result::kGivenUp:  // not waited for
      return LockOutcome::kSkipped;
    case file_locks::Result::kBusy:
      break;
  }
  descriptor = OpenForLock(file_name);
  struct stat info {};
  if (descriptor >= 0 && Calls().fstat(descriptor, &info) == 0) {
    lock.device = info.st_dev;
    lock.inode = info.st_ino;
    lock.holders = file_locks::Holders(info.st_dev, info.st_ino, file_locks::kOpenRange);
  }
  if (descriptor >= 0) Calls().close(descriptor);
  return LockOutcome::kBusy;
}

std::string HeldByLine(const std::string& file_name,
                       const std::vector<file_locks::Holder>& holders) {
  // Only a browser's own lock is a browser: anyone who may read the file
  // may lock it too.
  for (const file_locks::Holder& holder : holders) {
    const std::string process = " (process " + std::to_string(holder.pid) + ")";
    if (holder.program == "vellix" && !holder.exclusive) {
      return file_name + " is open in vellix" + process + "; close it first";
    }
    if (holder.program == "vellixtool")
      return file_name + " is being changed by vellixtool" + process;
  }
  return file_name + " is locked by " + file_locks::Describe(holders);
}

NameFollower::NameFollower(SharedCardFileLock& lock, const std::string& file_name) : lock_(lock) {
  char resolved[PATH_MAX];
  if (Calls().resolve(file_name.c_str(), resolved) != 0) return;
  // realpath gives an absolute name: it has a slash, the root's being the first.
  const std::string_view path = resolved;
  const std::size_t slash = path.rfind('/');
  const std::string folder(slash == 0 ? path.substr(0, 1) : path.substr(0, slash));
  fd_ = Calls().watch(folder.c_str());
}

NameFollower::~NameFollower() {
  if (fd_ >= 0) Calls().close(fd_);
}

void NameFollower::NameMayHaveMoved() {
  // The events only say that something happened in the folder; the lock
  // itself looks at what the name leads to now.
  alignas(inotify_event) char events[4096];
  while (Calls().read(fd_, events, sizeof events) > 0) {
  }
  (void)lock_.Follow();
}

}  // namespace vellix
