/*
 * Records what fstat tells of an open file and, on request, a digest of its bytes, then uses that
 * record to recognise the file later or to choose the mode of its replacement.
 */
#include "files/file_identity.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "files/byte_digest.h"
#include "files/system_calls.h"

namespace vellix {

FileIdentity IdentityOf(int fd, bool hash) {
  FileIdentity identity;
  struct stat info {};
  if (fd < 0 || system_calls::Calls().fstat(fd, &info) != 0) return identity;
  identity.device = info.st_dev;
  identity.inode = info.st_ino;
  identity.size = info.st_size;
  identity.modified_ns =
      static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  identity.mode = info.st_mode & 07777;
  identity.known = true;
  if (!hash) return identity;
  // The bytes as they are now: a change that keeps the size and the time
  // stamp of the same tick still shows.
  ByteDigest digest;
  std::vector<unsigned char> block(64 * 1024);
  off_t at = 0;
  for (;;) {
    const ssize_t got = system_calls::Calls().pread(fd, block.data(), block.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      identity.known = false;
      return identity;
    }
    if (got == 0) break;
    digest.Add(block.data(), static_cast<std::size_t>(got));
    at += got;
  }
  // Size becomes the count of bytes hashed, which differs from fstat's if the file grew or shrank
  // meanwhile, so that size and hash describe the same bytes.
  identity.size = at;
  identity.hashed = true;
  identity.hash = digest.Value();
  return identity;
}

bool StillTheSame(const FileIdentity& loaded, int fd) {
  if (!loaded.known) return true;
  if (loaded.absent) return fd < 0;
  const FileIdentity now = IdentityOf(fd, loaded.hashed);
  if (!now.known || now.device != loaded.device || now.inode != loaded.inode) return false;
  // The modification time is left out: a file rewritten in place with equal bytes still counts as
  // the same.
  return !loaded.hashed || (now.size == loaded.size && now.hash == loaded.hash);
}

unsigned MadeAgainMode(const FileIdentity& loaded) {
  if (!loaded.known || loaded.mode == 0) return 0;
  // Execute bits are dropped: 0755 gives 0644, and 0444 gives 0644 too.
  return (loaded.mode & 0666) | 0200;
}

}  // namespace vellix
