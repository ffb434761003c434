// A card file that a writing command changes, locked before it is read:
// exclusively and without waiting, so that a file that a browser has open
// (or another writing command has) is refused instead of raced for. The
// command locks, reads and saves the file through this one object, built
// on the sharing of sharing/, which keeps what it locked and what it read
// for the save's check.
#pragma once

#include <string>

#include "cards/card_file.h"

namespace vellix::tool {

class LockedCardFile {
 public:
  // Takes the lock for the rest of the process, or throws CommandError
  // "FILE is open in vellix (process N); close it first", or "FILE is
  // being changed by vellixtool (process N)", or, held by another program,
  // "FILE is locked by process N (user NAME)" or "… by a process of another
  // user" where the holder cannot be seen (HeldByLine). A missing file, or
  // one on a file system without such locks, is not locked and not refused.
  explicit LockedCardFile(std::string name);

  // Loads the file as the browser does (OpenCardFile, kForUpdate); it must
  // be the one locked: otherwise "FILE was moved, replaced or removed while
  // it was being changed; nothing written".
  CardFile Read();

  // Writes the whole file as the browser saves it (WriteCardFile), or
  // throws CommandError with the browser's message ("Disk write error:
  // FILE", and where the old contents could be kept only in a copy, "; old
  // contents kept in COPY"). Right before the file changes, checks that the
  // name still leads to what Read read, or, without a Read, to the file
  // that was locked; otherwise writes nothing and throws "FILE was moved,
  // replaced or removed while it was being changed; nothing written", or,
  // where the name still leads to that file and only its bytes changed,
  // "FILE was changed by another program while it was being changed;
  // nothing written" (ChangedWhileWritingLine).
  void Save(const Form& form, const CardList& cards) const;

  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  FileIdentity locked_;
  FileIdentity loaded_;
};

}  // namespace vellix::tool
