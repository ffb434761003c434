// What a program loaded of a file, as the loading and the replacement of a
// file make it and compare it. What a difference means for the programs
// that share a card file is judged above, in sharing/file_change.h.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace vellix {

// What a program loaded: the file (device, inode) and its content. The
// modification time changes only once per kernel tick, so that the hash of
// the bytes decides whether the content is the same.
struct FileIdentity {
  bool known = false;  // false: nothing was loaded (a new file)
  // With known: no file had the name (it was removed).
  bool absent = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified_ns = 0;
  // The permission bits of the file as loaded, for a file made in its place.
  unsigned mode = 0;
  // Whether `hash` was taken: a lock's identity has none, only the file.
  bool hashed = false;
  uint64_t hash = 0;
};

// The identity of the file open at `fd`, its bytes hashed when `hash`;
// known is false when it cannot be read.
FileIdentity IdentityOf(int fd, bool hash);

// True when `fd` (-1: no file at the name) is the file of `loaded`, with the
// same content where `loaded` is hashed.
bool StillTheSame(const FileIdentity& loaded, int fd);

// The permission bits of a file made in place of the loaded one (the card
// file made again, a -mine- or -unsaved- file): the loaded file's, never
// wider, with the owner's write bit so that the browser opens it; 0 (the
// umask's) when nothing was loaded.
unsigned MadeAgainMode(const FileIdentity& loaded);

}  // namespace vellix
