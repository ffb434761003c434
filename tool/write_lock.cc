#include "tool/write_lock.h"

#include "cards/card_file_lock.h"
#include "tool/commands.h"

namespace vellix::tool {
namespace {

FileIdentity g_locked;

}  // namespace

void LockForWriting(const std::string& file_name) {
  ExclusiveLock lock;
  switch (TryExclusiveLock(file_name, lock)) {
    case LockOutcome::kHeld:
      g_locked.known = true;
      g_locked.device = lock.device;
      g_locked.inode = lock.inode;
      return;
    case LockOutcome::kSkipped:
      return;
    case LockOutcome::kBusy:
      break;
  }
  // Only a browser's own lock is a browser: anyone who may read the file
  // may lock it too.
  for (const file_locks::Holder& holder : lock.holders) {
    const std::string process = " (process " + std::to_string(holder.pid) + ")";
    if (holder.program == "vellix" && !holder.exclusive) {
      throw CommandError(file_name + " is open in vellix" + process + "; close it first");
    }
    if (holder.program == "vellixtool") {
      throw CommandError(file_name + " is being changed by vellixtool" + process);
    }
  }
  throw CommandError(file_name + " is locked by " + file_locks::Describe(lock.holders));
}

const FileIdentity& LockedFile() {
  return g_locked;
}

}  // namespace vellix::tool
