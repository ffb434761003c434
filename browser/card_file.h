// Loading and saving the browser's card file. Every failure is fatal: one
// line (a message, ": ", the file name as given) and exit code 1.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "cards/card_list.h"
#include "forms/form.h"

namespace vellix {

// The messages of the file failures.
inline constexpr std::string_view kCannotOpen = "Cannot open file";
inline constexpr std::string_view kFormatError = "File format error";
inline constexpr std::string_view kReadError = "Disk read error";
inline constexpr std::string_view kCannotCreate = "Cannot create file";
inline constexpr std::string_view kWriteError = "Disk write error";

// The form and the cards of a loaded card file.
struct CardFile {
  std::unique_ptr<Form> form;
  std::unique_ptr<CardList> cards;
};

// The outcome of reading or writing a card file: empty on success, else the
// message of the failure.
using FileOutcome = std::string_view;

// Reads the file: signature, form, card block. Refuses a file that cannot be
// opened for reading and writing, a wrong signature, a read that fails or
// ends early, and a layout that does not hold together (a record size other
// than the form's Size, a form Size other than the sum of its fields' sizes,
// a field smaller than its kind's value). The file is never written.
FileOutcome ReadCardFile(const std::string& file_name, CardFile& file);

// Writes the whole card file anew. The new file is written beside the old
// one, flushed to the disk, given the old file's permission bits and only
// then renamed over it, so that a failure leaves the old file as it was.
// Where that cannot be done (the name is not a regular file, or its
// directory takes no new file) the file is created in place.
FileOutcome WriteCardFile(const std::string& file_name, const Form& form, const CardList& cards);

// The browser's start-up and closing steps: as above, but a failure is the
// message line and exit code 1.
CardFile LoadCardFile(const std::string& file_name);
void SaveCardFile(const std::string& file_name, const Form& form, const CardList& cards);

// Writes the message line and exits with code 1. The name is shown as
// DisplayName shows it.
[[noreturn]] void FatalFileError(std::string_view message, const std::string& file_name);

// The file name as the screen shows it: its UTF-8 characters in CP437, a
// character that CP437 lacks as "?".
std::string DisplayName(const std::string& file_name);

}  // namespace vellix
