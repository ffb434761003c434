/*
 * Adapts system calls to the signatures and the -1 with errno convention of Table, and keeps two
 * tables of them. One is constant; the other starts as its copy and is handed out by reference, so
 * a changed entry takes effect at the next call made through it.
 */
#include "files/system_calls.h"

#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vellix::system_calls {
namespace {

int OpenFile(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}
int MakeUnique(char* pattern, int flags) {
  return ::mkostemp(pattern, flags);
}
int Reserve(int fd, off_t length, bool keep_size) {
  if (keep_size) return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length);
  // posix_fallocate returns its error number and does not set errno: a returned ENOSPC becomes
  // errno = ENOSPC and -1. Unlike the branch above, it also lengthens a file shorter than
  // `length`.
  const int code = ::posix_fallocate(fd, 0, length);
  if (code == 0) return 0;
  errno = code;
  return -1;
}
int StatPath(const char* path, struct stat* info) {
  return ::stat(path, info);
}
int LstatPath(const char* path, struct stat* info) {
  return ::lstat(path, info);
}
int FstatFd(int fd, struct stat* info) {
  return ::fstat(fd, info);
}
int Access(const char* path, int mode) {
  // AT_EACCESS asks for the effective user and group, the ones an open is judged by; plain access
  // would ask for the real ones.
  return ::faccessat(AT_FDCWD, path, mode, AT_EACCESS);
}
int RenameExclusive(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
int Lock(int fd, int command, struct flock* lock) {
  return ::fcntl(fd, command, lock);
}
int List(const char* directory, std::vector<std::string>& names) {
  names.clear();
  DIR* listing = ::opendir(directory);
  if (listing == nullptr) return -1;
  while (const dirent* entry = ::readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  ::closedir(listing);
  return 0;
}

int Resolve(const char* path, char* resolved) {
  return ::realpath(path, resolved) != nullptr ? 0 : -1;
}

int Watch(const char* folder) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return -1;
  if (::inotify_add_watch(fd, folder, IN_MOVED_TO | IN_CREATE | IN_ONLYDIR) < 0) {
    // close may overwrite errno, so the watch's own error is kept across it.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// The entries go by position and must follow the order of Table's fields. StatPath and LstatPath,
// or rename and link, share a type, so swapping them would still compile.
constexpr Table kPlain = {
    OpenFile,       MakeUnique,  ::close,  ::read,   ::write,      ::pread,         ::pwrite,
    ::lseek,        ::ftruncate, Reserve,  ::fsync,  FstatFd,      StatPath,        LstatPath,
    ::readlink,     Access,      ::fchmod, ::fchown, ::rename,     RenameExclusive, ::link,
    ::unlink,       ::mkdir,     Lock,     List,     ::flistxattr, ::fgetxattr,     ::fsetxattr,
    ::fremovexattr, Resolve,     Watch,
};

Table g_calls = kPlain;

}  // namespace

Table& Calls() {
  return g_calls;
}
const Table& Plain() {
  return kPlain;
}

}  // namespace vellix::system_calls
