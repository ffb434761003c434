#include "tool/card_save.h"

#include "tool/commands.h"

namespace vellix::tool {

void SaveCards(const std::string& file_name, const Form& form, const CardList& cards) {
  const SaveOutcome outcome = WriteCardFile(file_name, form, cards);
  if (outcome.message.empty()) return;
  std::string message = std::string(outcome.message) + ": " + file_name;
  if (!outcome.kept_copy.empty()) {
    message += std::string(kOldContentsKeptIn) + outcome.kept_copy;
  }
  throw CommandError(message);
}

}  // namespace vellix::tool
