#include "cards/card_file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace vellix {
namespace {

// True when the descriptor is still the file that the name stands for: a
// save renames a new file over the name, and a lock on the old one would
// guard nothing.
bool StillNamed(int descriptor, const std::string& file_name) {
  struct stat open_file {};
  struct stat named {};
  return ::fstat(descriptor, &open_file) == 0 && ::stat(file_name.c_str(), &named) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

enum class Take { kHeld, kBusy, kSkipped };

// Opens the file and locks it with `operation`, again as long as the name
// moves to another file under the lock. The descriptor stays open, and so
// the lock held, until the process ends.
Take Lock(const std::string& file_name, int operation, int& descriptor) {
  // A few renames in a row are all that concurrent saves can cause.
  for (int attempt = 0; attempt < 16; ++attempt) {
    descriptor = ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) return Take::kSkipped;
    int result = 0;
    do {
      result = ::flock(descriptor, operation);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      const int error = errno;
      ::close(descriptor);
      if (error == EWOULDBLOCK) return Take::kBusy;
      // EINVAL, EOPNOTSUPP, ENOSYS, ENOLCK: a file system (some network
      // mounts) that has no flock, or no room for one more lock.
      return Take::kSkipped;
    }
    if (StillNamed(descriptor, file_name)) return Take::kHeld;
    ::close(descriptor);
  }
  return Take::kSkipped;
}

// A process that holds a flock lock on the file, from /proc/locks, whose
// lines read "1: FLOCK  ADVISORY  READ 1234 fe:00:5678 0 EOF"; 0 if none.
long LockHolder(int descriptor) {
  struct stat file {};
  if (::fstat(descriptor, &file) != 0) return 0;
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%lu", ::major(file.st_dev), ::minor(file.st_dev),
                static_cast<unsigned long>(file.st_ino));
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream words(line);
    std::string id, type, mode, access, place;
    long pid = 0;
    if (!(words >> id >> type) || type != "FLOCK") continue;  // "->" marks a waiter
    if (words >> mode >> access >> pid >> place && place == wanted) return pid;
  }
  return 0;
}

}  // namespace

void HoldSharedLock(const std::string& file_name) {
  int descriptor = -1;
  if (Lock(file_name, LOCK_SH | LOCK_NB, descriptor) != Take::kBusy) return;
  // A writing command has the file; wait for it, as short as its write.
  Lock(file_name, LOCK_SH, descriptor);
}

LockOutcome TryExclusiveLock(const std::string& file_name, long& holder) {
  holder = 0;
  int descriptor = -1;
  switch (Lock(file_name, LOCK_EX | LOCK_NB, descriptor)) {
    case Take::kHeld:
      return LockOutcome::kHeld;
    case Take::kSkipped:
      return LockOutcome::kSkipped;
    case Take::kBusy:
      break;
  }
  descriptor = ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (descriptor >= 0) {
    holder = LockHolder(descriptor);
    ::close(descriptor);
  }
  return LockOutcome::kBusy;
}

}  // namespace vellix
