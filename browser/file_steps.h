// The browser's loading and saving of its card file, by the shared reading
// and writing of cards/card_file.h and the sharing of sharing/. Every
// failure is fatal: one line (a message, ": ", the file name as given) and
// exit code 1.
#pragma once

#include <string>
#include <string_view>

#include "cards/card_file.h"
#include "sharing/shared_card_file.h"

namespace vellix {

// The browser's start-up step: SharedCardFile::Load, a failure being the
// message line and exit code 1. A copy that an earlier save of the file
// left is reported by TellOfEarlierSave; a refused file's message is
// followed by that report at once.
CardFile LoadCardFile(SharedCardFile& shared);

// The closing step, after the screen is restored: WriteCardFile with the
// check against what the save must find (SharedCardFile::Expected). With
// `keep_both`, or when the check finds the file changed, the cards go to a
// new file beside it instead (SaveSideFile, tag "mine"), whose name is
// returned (empty after a save to the card file). A save that could keep
// the old contents only in a copy names the copy on the message line, after
// kOldContentsKeptIn. When the save fails and `changed` (the session
// changed a card), the cards go first to a "-unsaved-" file (SaveSideFile,
// tag kUnsavedTag), named on standard error after the message.
std::string SaveCardFile(SharedCardFile& shared, const Form& form, const CardList& cards,
                         bool keep_both, bool changed);

// With `kept` (what SaveCardFile returned) not empty, writes on standard
// error "vellix: FILE was changed by another program; your cards are in
// KEPT"; the program still ends with exit code 0.
void TellOfKeptBoth(const std::string& file_name, const std::string& kept);

// Keeps the lock on the file at the name for the rest of the run: the
// shared file's watch on its folder, woken in the device's wait for keys,
// moves the lock to the new file that another program's save puts under
// the name. Where the folder cannot be watched nothing is done; the check
// before the save still protects.
void FollowTheName(SharedCardFile& shared);

// Writes on standard error "vellix: an earlier save of FILE did not finish;
// the cards as they were before it are in COPY" when LoadCardFile found such
// a copy; nothing otherwise, and nothing a second time.
void TellOfEarlierSave(SharedCardFile& shared);

// "vellix: the cards of a session that ended without saving are in NAME",
// the name with control codes as "?", so that it stays one line.
std::string UnsavedCardsLine(const std::string& kept_file);

// Writes the message line and exits with code 1, after the report of an
// earlier save and the name of the -unsaved- file that the shared file
// kept. The name is shown as DisplayName shows it, and so is `kept_copy`
// when given.
[[noreturn]] void FatalFileError(SharedCardFile& shared, std::string_view message,
                                 const std::string& file_name, const std::string& kept_copy = {});

// The file name as the screen shows it: its UTF-8 characters in CP437, a
// character that CP437 lacks as "?", and so the codes the console acts on
// (bell, backspace, line feed, carriage return).
std::string DisplayName(const std::string& file_name);

}  // namespace vellix
