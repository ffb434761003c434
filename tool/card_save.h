// Saving a card file that a writing command has changed: the browser's own
// save (WriteCardFile), whose failures become the command's. Named as the
// browser's closing step is, which likewise returns only on success.
#pragma once

#include <string>

#include "cards/card_file.h"

namespace vellix::tool {

// Writes the whole file as the browser saves it, or throws CommandError
// with the browser's message ("Disk write error: FILE", and where the old
// contents could be kept only in a copy, "; old contents kept in COPY").
// Right before the file changes, checks that the name still leads to
// `expected` (what was locked and read, see LockedCardFile), with what was
// read where it was; otherwise writes nothing and throws "FILE was moved,
// replaced or removed while it was being changed; nothing written", or,
// where the name still leads to that file and only its bytes changed,
// "FILE was changed by another program while it was being changed; nothing
// written".
void SaveCardFile(const std::string& file_name, const Form& form, const CardList& cards,
                  const FileIdentity& expected);

// The message of that check, also for a load that met another file than the
// one locked.
[[noreturn]] void ThrowMoved(const std::string& file_name);

}  // namespace vellix::tool
