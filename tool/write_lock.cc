/*
 * Tries for the exclusive lock and turns a busy file into a CommandError that names the holding
 * process when its number is known. A held lock's device and inode stay in g_locked for LockedFile
 * to give out.
 */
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
      // g_locked is left as it was, since no lock was taken.
      return;
    case LockOutcome::kBusy:
      break;
  }
  const std::string process =
      lock.holder > 0 ? " (process " + std::to_string(lock.holder) + ")" : "";
  if (lock.by_browser) {
    throw CommandError(file_name + " is open in vellix" + process + "; close it first");
  }
  throw CommandError(file_name + " is being changed by vellixtool" + process);
}

const FileIdentity& LockedFile() {
  return g_locked;
}

}  // namespace vellix::tool
