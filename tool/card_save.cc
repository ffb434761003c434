#include "tool/card_save.h"

#include "tool/commands.h"

namespace vellix::tool {

void SaveCards(const std::string& file_name, const Form& form, const CardList& cards) {
  const SaveOutcome outcome = WriteCardFile(file_name, form, cards);
  if (outcome.message.empty()) return;
  throw CommandError(SaveFailureLine(outcome, file_name));
}

}  // namespace vellix::tool
