// The byte-range locks that programs sharing a card file take on it. They
// are open-file-description locks: they belong to one open of the file, so
// that two opens in one process exclude each other as two processes do, and
// the kernel drops them when the last descriptor of that open closes,
// however the process ends. On a network file system byte-range locks are
// what every client sees (where flock is emulated by them, a flock would
// meet these ranges), so that both ranges lie past any card file's bytes.
#pragma once

#include <sys/types.h>

namespace vellix::file_locks {

// Held shared by a browser for as long as it has the file open, and
// exclusively by a vellixtool command that changes the file.
inline constexpr off_t kOpenRange = 0x7FFFFF00;
// Held shared while the file's bytes are read, exclusively while a save
// checks the file and writes or replaces it.
inline constexpr off_t kDataRange = 0x7FFFFF01;

enum class Result {
  kHeld,
  kBusy,         // another open holds a conflicting lock (only without waiting)
  kUnsupported,  // the file system takes no such lock, or none is left
};

// Locks the one byte at `range` on `fd`, shared or exclusive, waiting for
// conflicting holders when `wait` (a signal does not end the wait).
Result Lock(int fd, off_t range, bool exclusive, bool wait);
void Unlock(int fd, off_t range);

// The kind of lock that stops an `exclusive` (or shared) lock at `range`:
// F_RDLCK, F_WRLCK, or F_UNLCK when none does.
int Conflicting(int fd, off_t range, bool exclusive);

// A process holding a lock at `range` on the file (device, inode), found in
// /proc/PID/fdinfo, since an open-file-description lock names no process;
// 0 when none can be found.
long Holder(dev_t device, ino_t inode, off_t range);

}  // namespace vellix::file_locks
