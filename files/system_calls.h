// The table of system calls behind every file operation of loading, saving
// and locking a card file: each such call goes through an entry here, so
// that a test can swap entries to fail the Nth call of a kind, end the
// process there, slow a call down, or see the order of the calls.
//
// The entries keep the system's own conventions (-1 and errno, or a
// pointer), so that code reads as it would over the plain calls. They do
// not retry after a signal; the callers do where it matters.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace vellix::system_calls {

struct Table {
  int (*open)(const char* path, int flags, mode_t mode);
  // mkostemp: makes and opens a new file from `pattern`, ending in XXXXXX.
  int (*make_unique)(char* pattern, int flags);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* dest, size_t count);
  ssize_t (*write)(int fd, const void* src, size_t count);
  ssize_t (*pread)(int fd, void* dest, size_t count, off_t offset);
  ssize_t (*pwrite)(int fd, const void* src, size_t count, off_t offset);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*ftruncate)(int fd, off_t length);
  // fallocate with FALLOC_FL_KEEP_SIZE where the file system has it, else
  // posix_fallocate; -1 and errno on failure.
  int (*reserve)(int fd, off_t length, bool keep_size);
  int (*fsync)(int fd);
  int (*fstat)(int fd, struct stat* info);
  int (*stat)(const char* path, struct stat* info);
  int (*lstat)(const char* path, struct stat* info);
  ssize_t (*readlink)(const char* path, char* dest, size_t size);
  // faccessat(AT_FDCWD, path, mode, AT_EACCESS).
  int (*access)(const char* path, int mode);
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*rename)(const char* from, const char* to);
  // renameat2 with RENAME_NOREPLACE.
  int (*rename_exclusive)(const char* from, const char* to);
  int (*link)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*mkdir)(const char* path, mode_t mode);
  // fcntl(fd, command, lock) for the F_OFD_* lock commands.
  int (*lock)(int fd, int command, struct flock* lock);
  // The names in a directory, without "." and ".."; -1 and errno when it
  // cannot be read.
  int (*list)(const char* directory, std::vector<std::string>& names);
  // The extended attributes of an open file, a POSIX ACL among them
  // (system.posix_acl_access).
  ssize_t (*flistxattr)(int fd, char* names, size_t size);
  ssize_t (*fgetxattr)(int fd, const char* name, void* value, size_t size);
  int (*fsetxattr)(int fd, const char* name, const void* value, size_t size, int flags);
  int (*fremovexattr)(int fd, const char* name);
  // realpath into `resolved` (PATH_MAX bytes): 0, or -1 and errno.
  int (*resolve)(const char* path, char* resolved);
  // A new non-blocking descriptor that becomes readable when a name is
  // created in `folder` or moved to it (inotify); -1 and errno.
  int (*watch)(const char* folder);
};

// The table in force: the plain system calls unless a test has changed it.
Table& Calls();
// The plain system calls, for a test's entries to pass calls on to.
const Table& Plain();

}  // namespace vellix::system_calls
