/*
 * Turns the outcome of a save into a plain return or a CommandError, looking at the name once more
 * after a refused write to tell a file changed in place from one moved, replaced or removed.
 */
#include "tool/card_save.h"

#include <sys/stat.h>

#include "files/system_calls.h"
#include "tool/commands.h"

namespace vellix::tool {

void ThrowMoved(const std::string& file_name) {
  throw CommandError(file_name +
                     " was moved, replaced or removed while it was being changed; nothing written");
}

namespace {

// Whether the name still leads to the file of `expected`: then only its
// bytes were changed.
bool SameFileAtTheName(const std::string& file_name, const FileIdentity& expected) {
  struct stat info {};
  return expected.known && !expected.absent &&
         system_calls::Calls().stat(file_name.c_str(), &info) == 0 &&
         info.st_dev == expected.device && info.st_ino == expected.inode;
}

}  // namespace

void SaveCardFile(const std::string& file_name, const Form& form, const CardList& cards,
                  const FileIdentity& expected) {
  const SaveOutcome outcome = WriteCardFile(file_name, form, cards, expected);
  if (outcome.message.empty()) return;
  // Has to come before ThrowMoved, or a change of bytes alone would be reported as a move. A stat
  // that fails counts as another file and so ends there.
  if (outcome.changed && SameFileAtTheName(file_name, expected)) {
    throw CommandError(file_name +
                       " was changed by another program while it was being changed; nothing "
                       "written");
  }
  if (outcome.changed) ThrowMoved(file_name);
  throw CommandError(SaveFailureLine(outcome, file_name));
}

}  // namespace vellix::tool
