/*
 * Ties a save to the file that was locked and read. The constructor notes the identity of the file
 * it locked, Read compares the opened file with it and notes what it loaded, and Save passes the
 * better known of the two to WriteCardFile as the file to expect.
 */
#include "tool/write_lock.h"

#include <utility>

#include "sharing/card_file_lock.h"
#include "sharing/file_change.h"
#include "tool/card_source.h"
#include "tool/commands.h"

namespace vellix::tool {

LockedCardFile::LockedCardFile(std::string name) : name_(std::move(name)) {
  ExclusiveLock lock;
  switch (TryExclusiveLock(name_, lock)) {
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
  throw CommandError(HeldByLine(name_, lock.holders));
}

CardFile LockedCardFile::Read() {
  CardFile file = OpenCardFile(name_, CardFileAccess::kForUpdate);
  // Without a lock there is no identity to compare, and whatever file was opened is accepted.
  if (locked_.known && !SameFile(file.identity, locked_)) {
    throw CommandError(ChangedWhileWritingLine(name_, FileAtTheName::kAnother));
  }
  loaded_ = file.identity;
  return file;
}

void LockedCardFile::Save(const Form& form, const CardList& cards) const {
  // What was read says more than what was locked: it is the same file, and
  // its content too.
  const FileIdentity& expected = loaded_.known ? loaded_ : locked_;
  const SaveOutcome outcome = WriteCardFile(name_, form, cards, expected, kWholeFileBuffer);
  if (outcome.message.empty()) return;
  if (outcome.changed) {
    // The name is looked at again to choose between the two messages.
    throw CommandError(ChangedWhileWritingLine(name_, CheckTheName(name_, expected)));
  }
  throw CommandError(SaveFailureLine(outcome, name_));
}

}  // namespace vellix::tool
