// The lock that the writing commands take on a card file before they read
// it: exclusive and without waiting, so that a file that a browser has open
// (or another writing command has) is refused instead of raced for.
#pragma once

#include <string>

namespace vellix::tool {

// Takes the lock for the rest of the process, or throws CommandError "FILE
// is open in vellix (process N); close it first". A missing file, or one on
// a file system without flock, is not locked and not refused.
void LockForWriting(const std::string& file_name);

}  // namespace vellix::tool
