/*
 * Opens the name once and judges that open file against the loaded identity, so that the
 * comparison and the identity handed back describe the same file. Only on a difference is the name
 * looked up again, by device and inode alone, to tell a change in place from another file. That
 * answer then picks the words the user sees.
 */
#include "sharing/file_change.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "files/system_calls.h"

namespace vellix {
namespace {

// Whether the name still leads to the file of `loaded`, whatever its bytes.
bool SameFileAtTheName(const std::string& file_name, const FileIdentity& loaded) {
  struct stat info {};
  // An unknown or absent identity names no file, so it matches none.
  return loaded.known && !loaded.absent &&
         system_calls::Calls().stat(file_name.c_str(), &info) == 0 &&
         info.st_dev == loaded.device && info.st_ino == loaded.inode;
}

}  // namespace

FileAtTheName CheckTheName(const std::string& file_name, const FileIdentity& loaded,
                           FileIdentity* seen) {
  const system_calls::Table& calls = system_calls::Calls();
  int fd;
  do {
    // Without O_NONBLOCK a FIFO put at the name would hold up the open until a writer came.
    fd = calls.open(file_name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  } while (fd < 0 && errno == EINTR);
  const bool same = StillTheSame(loaded, fd);
  if (seen != nullptr) {
    *seen = IdentityOf(fd, true);
    if (fd < 0) {
      seen->known = true;
      seen->absent = true;
    }
    seen->mode = loaded.mode;
  }
  if (fd >= 0) calls.close(fd);
  if (same) return FileAtTheName::kTheOneLoaded;
  return SameFileAtTheName(file_name, loaded) ? FileAtTheName::kChangedInPlace
                                              : FileAtTheName::kAnother;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

std::string ChangedWhileWritingLine(const std::string& file_name, FileAtTheName found) {
  if (found == FileAtTheName::kAnother) {
    return file_name +
           " was moved, replaced or removed while it was being changed; nothing written";
  }
  return file_name + " was changed by another program while it was being changed; nothing written";
}

}  // namespace vellix
