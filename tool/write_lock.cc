#include "tool/write_lock.h"

#include <utility>

#include "cards/card_file_lock.h"
#include "tool/card_save.h"
#include "tool/card_source.h"
#include "tool/commands.h"

namespace vellix::tool {

LockedCardFile::LockedCardFile(std::string name) : name_(std::move(name)) {
  const std::string& file_name = name_;
  ExclusiveLock lock;
  switch (TryExclusiveLock(file_name, lock)) {
    case LockOutcome::kHeld:
      locked_.known = true;
      locked_.device = lock.device;
      locked_.inode = lock.inode;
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

CardFile LockedCardFile::Read() {
  CardFile file = OpenCardFile(name_, CardFileAccess::kForUpdate);
  if (locked_.known &&
      (file.identity.device != locked_.device || file.identity.inode != locked_.inode)) {
    ThrowMoved(name_);
  }
  loaded_ = file.identity;
  return file;
}

void LockedCardFile::Save(const Form& form, const CardList& cards) const {
  // What was read says more than what was locked: it is the same file, and
  // its content too.
  SaveCardFile(name_, form, cards, loaded_.known ? loaded_ : locked_);
}

}  // namespace vellix::tool
