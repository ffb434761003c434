// The browser's loading and saving of its card file, by the shared reading
// and writing of cards/card_file.h. Every failure is fatal: one line (a
// message, ": ", the file name as given) and exit code 1.
#pragma once

#include <string>
#include <string_view>

#include "cards/card_file.h"
#include "cards/card_file_lock.h"

namespace vellix {

// The browser's start-up step: ReadCardFile, a failure being the message
// line and exit code 1. Notes a copy that an earlier save of the file left
// (FindKeptCopy), which TellOfEarlierSave reports; a refused file's message
// is followed by that report at once.
CardFile LoadCardFile(const std::string& file_name);

// True when the name no longer leads to the file that was loaded, with the
// content that was loaded (another program saved it, wrote it, moved,
// replaced or removed it). `seen` becomes what the name leads to now, for
// a save over it that the user agrees to, with the mode of the file loaded
// (MadeAgainMode), which the files made for the cards take.
bool CardFileChanged(const std::string& file_name, const FileIdentity& loaded, FileIdentity& seen);

// The closing step, after the screen is restored: WriteCardFile with the
// check against `loaded`. With `keep_both`, or when the check finds the file
// changed, the cards go to a new file beside it instead (SaveSideFile, tag
// "mine"), whose name is returned (empty after a save to the card file). A
// save that could keep the old contents only in a copy names the copy on the
// message line, after kOldContentsKeptIn. When the save fails and `changed`
// (the session changed a card), the cards go first to a "-unsaved-" file
// (SaveSideFile, tag kUnsavedTag), named on standard error after the message.
std::string SaveCardFile(const std::string& file_name, const Form& form, const CardList& cards,
                         const FileIdentity& loaded, bool keep_both, bool changed);

// With `kept` (what SaveCardFile returned) not empty, writes on standard
// error "vellix: FILE was changed by another program; your cards are in
// KEPT"; the program still ends with exit code 0.
void TellOfKeptBoth(const std::string& file_name, const std::string& kept);

// Keeps `lock` on the file at the name for the rest of the run: a watch on
// the file's folder, woken in the device's wait for keys, moves the lock to
// the new file that another program's save puts under the name. Where the
// folder cannot be watched nothing is done; the check before the save still
// protects.
void FollowTheName(SharedCardFileLock& lock, const std::string& file_name);

// Writes on standard error "vellix: an earlier save of FILE did not finish;
// the cards as they were before it are in COPY" when LoadCardFile found such
// a copy; nothing otherwise.
void TellOfEarlierSave();

// Writes the message line and exits with code 1. The name is shown as
// DisplayName shows it, and so is `kept_copy` when given.
[[noreturn]] void FatalFileError(std::string_view message, const std::string& file_name,
                                 const std::string& kept_copy = {});

// The file name as the screen shows it: its UTF-8 characters in CP437, a
// character that CP437 lacks as "?", and so the codes the console acts on
// (bell, backspace, line feed, carriage return).
std::string DisplayName(const std::string& file_name);

}  // namespace vellix
