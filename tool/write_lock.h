// The lock that the writing commands take on a card file before they read
// it: exclusive and without waiting, so that a file that a browser has open
// (or another writing command has) is refused instead of raced for. The
// command then reads and saves the file under it (tool/card_save.h).
#pragma once

#include <string>

#include "cards/card_file.h"

namespace vellix::tool {

// Takes the lock for the rest of the process, or throws CommandError "FILE
// is open in vellix (process N); close it first", or "FILE is being changed
// by vellixtool (process N)", or, held by another program, "FILE is locked
// by process N (user NAME)" or "… by a process of another user" where the
// holder cannot be seen. A missing file, or one on a file system
// without such locks, is not locked and not refused.
void LockForWriting(const std::string& file_name);

// The file that LockForWriting locked (known false when none was), for the
// save's check that the name still leads to it.
const FileIdentity& LockedFile();

}  // namespace vellix::tool
