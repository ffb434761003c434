#include "files/file_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "files/system_calls.h"

namespace vellix::file_services {
namespace {

using system_calls::Calls;

// errno as a request's code. Every failing call sets it; EIO stands in should
// one not, so that a failure can never read as success.
int16_t LastError() {
  const int code = errno;
  if (code <= 0 || code > INT16_MAX) return EIO;
  return static_cast<int16_t>(code);
}

// Opens the file the way `flags` say, retrying after a signal; -1 with
// errno set on failure.
int OpenRetrying(const char* path, int flags, mode_t permissions) {
  int fd;
  do {
    fd = Calls().open(path, flags, permissions);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A file without a name in `directory`: O_TMPFILE where the file system has
// it, else a named file removed at once.
int OpenTemporary(const std::string& directory) {
  const int fd = OpenRetrying(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string pattern = directory + "/.vellix-scratch-XXXXXX";
  const int named = Calls().make_unique(pattern.data(), O_CLOEXEC);
  if (named >= 0) Calls().unlink(pattern.c_str());
  return named;
}

// Opens `path` the way `mode` says; the descriptor, or -1 with errno set.
int OpenTheWay(const std::string& path, uint16_t mode) {
  if (mode == kCreateTemporary) return OpenTemporary(path);
  if (mode == kOpenRead) return OpenRetrying(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  // Created or not, the file is cut only once it is known not to be marked
  // read-only.
  return OpenRetrying(path.c_str(), O_RDWR | O_CLOEXEC | (mode == kCreate ? O_CREAT : 0), 0666);
}

// Whether what opened is a file to use the way `mode` says: 0 when it is,
// else the code to fail with. A file opened to be created is cut here.
int16_t CheckOpened(int fd, uint16_t mode) {
  if (mode == kCreateTemporary) return 0;
  struct stat info {};
  if (mode == kOpenRead) {
    // A directory opens for reading, but it is no file to read, as it is
    // none to write.
    return Calls().fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) ? EISDIR : 0;
  }
  if (Calls().fstat(fd, &info) != 0) return LastError();
  // A named pipe has no writer but this program, which would wait for ever,
  // deaf to Ctrl-C, for the bytes of a file that it cannot be.
  if (mode == kOpenReadWrite && S_ISFIFO(info.st_mode)) return EINVAL;
  // Root passes the permission bits; a file that nobody may write is still
  // not opened for writing.
  if (S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0) return EACCES;
  if (mode == kCreate && S_ISREG(info.st_mode) && info.st_size > 0 &&
      Calls().ftruncate(fd, 0) != 0) {
    return LastError();
  }
  return 0;
}

}  // namespace

int16_t Open(std::string_view name, uint16_t mode, int16_t& handle) {
  handle = -1;
  if (mode != kOpenReadWrite && mode != kOpenRead && mode != kCreate && mode != kCreateTemporary) {
    return EINVAL;
  }
  // The system reads the name up to its first zero byte; a name holding one
  // would name another file.
  if (name.find('\0') != std::string_view::npos) return EINVAL;
  const int fd = OpenTheWay(std::string(name), mode);
  if (fd < 0) return LastError();
  if (const int16_t refused = CheckOpened(fd, mode); refused != 0) {
    Calls().close(fd);
    return refused;
  }
  if (fd > INT16_MAX) {
    Calls().close(fd);
    return EMFILE;
  }
  handle = static_cast<int16_t>(fd);
  return 0;
}

int16_t Read(int16_t handle, void* dest, uint16_t count, uint16_t& got) {
  got = 0;
  auto* bytes = static_cast<unsigned char*>(dest);
  uint16_t done = 0;
  // A read may deliver less than asked before the end of the file (a signal,
  // a pipe); only a read of 0 bytes is the end.
  while (done < count) {
    const ssize_t n = Calls().read(handle, bytes + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    if (n == 0) break;
    done = static_cast<uint16_t>(done + n);
  }
  got = done;
  return 0;
}

int16_t Write(int16_t handle, const void* src, uint16_t count, uint16_t& written) {
  written = 0;
  const auto* bytes = static_cast<const unsigned char*>(src);
  uint16_t done = 0;
  while (done < count) {
    const ssize_t n = Calls().write(handle, bytes + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // A full disk, or a failure once bytes are in the file, ends the
      // request short: the caller sees how many bytes the file holds.
      if (errno == ENOSPC || done > 0) break;
      return LastError();
    }
    if (n == 0) break;
    done = static_cast<uint16_t>(done + n);
  }
  written = done;
  return 0;
}

int16_t Seek(int16_t handle, int32_t offset, int origin, int32_t& position) {
  position = -1;
  int whence;
  switch (origin) {
    case 0:
      whence = SEEK_SET;
      break;
    case 1:
      whence = SEEK_CUR;
      break;
    case 2:
      whence = SEEK_END;
      break;
    default:
      return EINVAL;
  }
  const off_t result = Calls().lseek(handle, static_cast<off_t>(offset), whence);
  if (result < 0) return LastError();
  if (result > INT32_MAX) return EOVERFLOW;
  position = static_cast<int32_t>(result);
  return 0;
}

int16_t Tell(int16_t handle, int64_t& position) {
  const off_t result = Calls().lseek(handle, 0, SEEK_CUR);
  position = result < 0 ? -1 : static_cast<int64_t>(result);
  return result < 0 ? LastError() : 0;
}

int16_t Truncate(int16_t handle) {
  const off_t here = Calls().lseek(handle, 0, SEEK_CUR);
  if (here < 0) return LastError();
  // FAT refuses to cut a file to the length it has.
  struct stat info {};
  if (Calls().fstat(handle, &info) == 0 && info.st_size == here) return 0;
  int rc;
  do {
    rc = Calls().ftruncate(handle, here);
  } while (rc < 0 && errno == EINTR);
  return rc < 0 ? LastError() : 0;
}

void Close(int16_t handle) {
  Calls().close(handle);
}

}  // namespace vellix::file_services
