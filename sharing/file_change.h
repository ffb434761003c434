// The change check of a shared card file: what the file at the name is,
// against what a program loaded or locked (files/file_identity.h). The
// browser asks it before it saves; the tool when its save found a change,
// to say which.
#pragma once

#include <string>

#include "files/file_identity.h"

namespace vellix {

enum class FileAtTheName {
  kTheOneLoaded,    // the file loaded, with the content loaded
  kChangedInPlace,  // the file loaded, its content changed by another program
  kAnother,         // moved, replaced or removed: another file at the name, or none
};

// What the name leads to now against `loaded` (nothing loaded: always
// kTheOneLoaded). With `seen`, it becomes what the name leads to (absent
// when nothing can be opened there), with the mode of the file loaded, so
// that a save over it that the user agrees to guards exactly that, and the
// files made for the cards are as private as the one they were loaded from.
FileAtTheName CheckTheName(const std::string& file_name, const FileIdentity& loaded,
                           FileIdentity* seen = nullptr);

// Whether two identities are of one file (device and inode), whatever its
// content: what a writer read is what it locked.
bool SameFile(const FileIdentity& a, const FileIdentity& b);

// The tool's line for a save that the check stopped, nothing written:
// "FILE was changed by another program while it was being changed; nothing
// written" (kChangedInPlace), else "FILE was moved, replaced or removed
// while it was being changed; nothing written".
std::string ChangedWhileWritingLine(const std::string& file_name, FileAtTheName found);

}  // namespace vellix
