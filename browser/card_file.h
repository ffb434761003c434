// Loading and saving the browser's card file. Every failure is fatal: one
// line (a message, ": ", the file name as given) and exit code 1.
#pragma once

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

// The form and the cards of a loaded card file; the browser keeps them to the
// end of the process.
struct CardFile {
  Form* form = nullptr;
  CardList* cards = nullptr;
};

// Reads the file: signature, form, card block. Refuses a file that cannot be
// opened for reading and writing, a wrong signature, a read that fails or
// ends early, and a layout that does not hold together (a record size other
// than the form's Size, a form Size other than the sum of its fields' sizes,
// a field smaller than its kind's value): the file is left untouched. Returns
// only on success.
CardFile LoadCardFile(const std::string& file_name);

// Writes the whole card file anew. The new file is written beside the old
// one, flushed to the disk, given the old file's permission bits and only
// then renamed over it, so that a failure leaves the old file as it was.
// Where that cannot be done (the name is not a regular file, or its
// directory takes no new file) the file is created in place. Returns only on
// success.
void SaveCardFile(const std::string& file_name, const Form& form, const CardList& cards);

// Writes the message line and exits with code 1. The name is shown as
// DisplayName shows it.
[[noreturn]] void FatalFileError(std::string_view message, const std::string& file_name);

// The file name as the screen shows it: its UTF-8 characters in CP437, a
// character that CP437 lacks as "?".
std::string DisplayName(const std::string& file_name);

}  // namespace vellix
