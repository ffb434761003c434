// Advisory locks on a card file, so that vellixtool never replaces a card
// file that a browser has open: the browser holds a shared lock from loading
// to its end, a writing command takes it exclusively or gives up. The locks
// are flock locks on an open descriptor of the file, which the kernel
// releases when the process ends, however it ends, so that no stale lock can
// outlive its holder. Where the file system has no flock the lock is
// skipped and the programs go on as without it.
#pragma once

#include <string>

namespace vellix {

// Takes a shared lock on the file and keeps it to the end of the process,
// waiting while a writer holds it exclusively (a write is short). Does
// nothing when the file cannot be opened (loading then reports it) or the
// file system takes no lock.
void HoldSharedLock(const std::string& file_name);

enum class LockOutcome {
  kHeld,     // exclusive, to the end of the process
  kBusy,     // another process holds a lock on the file
  kSkipped,  // no such file, or no flock on its file system
};

// Takes an exclusive lock on the file without waiting and keeps it to the
// end of the process. For kBusy, `holder` is the process id of a holder
// where /proc/locks shows it, else 0.
LockOutcome TryExclusiveLock(const std::string& file_name, long& holder);

}  // namespace vellix
