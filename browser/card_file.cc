#include "browser/card_file.h"

#include <cstdlib>

#include "console/console.h"
#include "console/cp437.h"

namespace vellix {

std::string DisplayName(const std::string& file_name) {
  std::string shown = cp437::FromUtf8(file_name);
  // The console rings, steps back and moves to another row at these codes;
  // in a name they are only characters, and a file line or a message must
  // stay where it is written.
  for (char& c : shown) {
    if (c == 7 || c == 8 || c == 10 || c == 13) c = '?';
  }
  return shown;
}

[[noreturn]] void FatalFileError(std::string_view message, const std::string& file_name,
                                 const std::string& kept_copy) {
  WriteText(SaveFailureLine({message, kept_copy}, file_name, DisplayName));
  WriteLine();
  TheConsole().ReleaseScreen();
  std::exit(1);
}

CardFile LoadCardFile(const std::string& file_name) {
  CardFile file;
  const FileOutcome outcome = ReadCardFile(file_name, file);
  if (!outcome.empty()) FatalFileError(outcome, file_name);
  return file;
}

void SaveCardFile(const std::string& file_name, const Form& form, const CardList& cards) {
  const SaveOutcome outcome = WriteCardFile(file_name, form, cards);
  if (!outcome.message.empty()) FatalFileError(outcome.message, file_name, outcome.kept_copy);
}

}  // namespace vellix
