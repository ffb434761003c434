#include "browser/card_file.h"

#include <cstdlib>

#include "console/console.h"
#include "console/cp437.h"

namespace vellix {

std::string DisplayName(const std::string& file_name) {
  return cp437::FromUtf8(file_name);
}

[[noreturn]] void FatalFileError(std::string_view message, const std::string& file_name,
                                 const std::string& kept_copy) {
  WriteText(message);
  WriteText(": ");
  WriteText(DisplayName(file_name));
  if (!kept_copy.empty()) {
    WriteText(kOldContentsKeptIn);
    WriteText(DisplayName(kept_copy));
  }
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
