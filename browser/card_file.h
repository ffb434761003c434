// The browser's loading and saving of its card file, by the shared reading
// and writing of cards/card_file.h. Every failure is fatal: one line (a
// message, ": ", the file name as given) and exit code 1.
#pragma once

#include <string>
#include <string_view>

#include "cards/card_file.h"

namespace vellix {

// The browser's start-up and closing steps: ReadCardFile and WriteCardFile,
// a failure being the message line and exit code 1. A save that could keep
// the old contents only in a copy names the copy on the same line, after
// kOldContentsKeptIn.
CardFile LoadCardFile(const std::string& file_name);
void SaveCardFile(const std::string& file_name, const Form& form, const CardList& cards);

// Writes the message line and exits with code 1. The name is shown as
// DisplayName shows it, and so is `kept_copy` when given.
[[noreturn]] void FatalFileError(std::string_view message, const std::string& file_name,
                                 const std::string& kept_copy = {});

// The file name as the screen shows it: its UTF-8 characters in CP437, a
// character that CP437 lacks as "?", and so the codes the console acts on
// (bell, backspace, line feed, carriage return).
std::string DisplayName(const std::string& file_name);

}  // namespace vellix
