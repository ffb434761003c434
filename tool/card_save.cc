#include "tool/card_save.h"

#include "tool/commands.h"

namespace vellix::tool {

void ThrowMoved(const std::string& file_name) {
  throw CommandError(file_name +
                     " was moved, replaced or removed while it was being changed; nothing written");
}

void SaveCardFile(const std::string& file_name, const Form& form, const CardList& cards,
                  const FileIdentity& expected) {
  const SaveOutcome outcome = WriteCardFile(file_name, form, cards, expected);
  if (outcome.message.empty()) return;
  if (outcome.changed) ThrowMoved(file_name);
  throw CommandError(SaveFailureLine(outcome, file_name));
}

}  // namespace vellix::tool
