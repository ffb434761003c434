#include "tool/card_save.h"

#include "tool/card_source.h"
#include "tool/commands.h"
#include "tool/write_lock.h"

namespace vellix::tool {

void ThrowMoved(const std::string& file_name) {
  throw CommandError(file_name +
                     " was moved, replaced or removed while it was being changed; nothing written");
}

void SaveCardFile(const std::string& file_name, const Form& form, const CardList& cards) {
  // What was read says more than what was locked: it is the same file, and
  // its content too.
  const FileIdentity& loaded = LoadedFile(file_name);
  const SaveOutcome outcome =
      WriteCardFile(file_name, form, cards, loaded.known ? loaded : LockedFile());
  if (outcome.message.empty()) return;
  if (outcome.changed) ThrowMoved(file_name);
  throw CommandError(SaveFailureLine(outcome, file_name));
}

}  // namespace vellix::tool
