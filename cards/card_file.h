// Reading and writing a whole card file: the one loading path and the one
// saving path of every program.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "cards/card_list.h"
#include "files/file_identity.h"
#include "files/file_replacement.h"
#include "forms/form.h"

namespace vellix {

// The messages of the file failures.
inline constexpr std::string_view kCannotOpen = "Cannot open file";
inline constexpr std::string_view kFormatError = "File format error";
inline constexpr std::string_view kReadError = "Disk read error";
inline constexpr std::string_view kCannotCreate = "Cannot create file";
inline constexpr std::string_view kWriteError = "Disk write error";
// Put after the file name when a failed save could keep the old contents
// only in a copy: "; old contents kept in " and the copy's name.
inline constexpr std::string_view kOldContentsKeptIn = "; old contents kept in ";

// Put in a SaveOutcome's message when the file at the name is no longer
// the one loaded; nothing was written to it.
inline constexpr std::string_view kFileChanged = "Card file changed by another program";

// The form and the cards of a loaded card file, and what was loaded.
struct CardFile {
  std::unique_ptr<Form> form;
  std::unique_ptr<CardList> cards;
  FileIdentity identity;
};

// The outcome of reading or writing a card file: empty on success, else the
// message of the failure.
using FileOutcome = std::string_view;

// How a card file is opened for loading. kForUpdate, as the browser opens it:
// a file that cannot be opened for reading and writing is refused, also one
// that nobody may write, for root too, so that a file that could not be
// saved is refused before any work is done on it. kToRead, for a program
// that only reads the file: a file the user may read is enough.
enum class CardFileAccess { kForUpdate, kToRead };

// The buffer of the browser's streams, and one for the tools, whose reads of
// a whole file of many cards are then few.
constexpr uint16_t kCardFileBuffer = 1024;
constexpr uint16_t kWholeFileBuffer = 32768;

// Reads the file: signature, form, card block. Refuses (kCannotOpen) a file
// that cannot be opened as `access` says; refuses a wrong signature (kFormatError), a read that
// fails or ends early (kReadError), and a layout that does not hold together
// (kFormatError: a record size other than the form's Size, a form Size other
// than the sum of its fields' sizes, a field smaller than its kind's value).
// The file is never written. A save in place that is under way is waited
// for, and a load waits no longer than the reading of the file takes.
// `buffer` is the size of the stream's buffer: the browser's own is the
// specified one, which brings the file in blocks of 1024 bytes; a program
// that reads whole large files at once gives a larger one.
FileOutcome ReadCardFile(const std::string& file_name, CardFile& file,
                         CardFileAccess access = CardFileAccess::kForUpdate,
                         uint16_t buffer = kCardFileBuffer);

struct SaveOutcome {
  // Empty on success; else kCannotCreate (nothing was touched: the file is
  // marked read-only or may not be written, or no temporary file or copy
  // could be made) or kWriteError (the file keeps its old contents, unless
  // kept_copy is set).
  FileOutcome message;
  // With kWriteError only: the file may be damaged, and this copy holds its
  // old contents whole. The message line should name it.
  std::string kept_copy;
  // With kCannotCreate, for a new file only: another file has the name.
  bool name_taken = false;
  // With kFileChanged: the name no longer leads to the file that was loaded
  // with the content that was loaded.
  bool changed = false;
  // With kWriteError: the new cards are in place, but the folder could not
  // be flushed, so that after a crash the name may hold the old ones.
  bool unflushed = false;
};

// Writes the whole card file anew, replacing a file of that name, by the
// ways of FileReplacement (files/file_replacement.h): a new file beside
// the old one renamed over it, or, for a file with more than one link or in
// a directory that takes no new file, an overwrite in place that first
// keeps a copy of the old file. A name that is not a regular file (a pipe,
// a device, a folder) is refused with kCannotCreate. A symbolic link is
// followed. Whatever fails, the old contents are not lost.
// A file made anew where `loaded` had one gets MadeAgainMode(loaded).
// With `loaded`, known, the save checks right before the file changes, under
// the exclusive data-range lock, that the name still leads to that file with
// that content; otherwise it writes nothing and reports kFileChanged.
// `buffer` is the stream's, as for ReadCardFile: a program that writes whole
// large files at once gives a larger one than the browser's.
SaveOutcome WriteCardFile(const std::string& file_name, const Form& form, const CardList& cards,
                          const FileIdentity& loaded = {}, uint16_t buffer = kCardFileBuffer);
// The same through a replacement already chosen (a new file only, say).
SaveOutcome WriteCardFile(FileReplacement& replacement, const Form& form, const CardList& cards,
                          uint16_t buffer = kCardFileBuffer);

// The one line that tells of a failed save: MESSAGE ": " NAME, and where
// only a copy holds the old contents, "; old contents kept in " COPY. Both
// names pass through `show` (a program's way of showing names).
std::string SaveFailureLine(const SaveOutcome& outcome, const std::string& file_name,
                            std::string (*show)(const std::string&) = nullptr);

// A copy that an earlier save of the card file `name` left and that holds
// a whole card file (FindKeptCopyThat); empty when there is none.
std::string FindKeptCopy(const std::string& name);

// What a replacement's Finish means for the user; every saver reports it so.
SaveOutcome OutcomeOf(const FileReplacement& replacement, FileReplacement::Outcome outcome);

}  // namespace vellix
