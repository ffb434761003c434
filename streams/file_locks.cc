/*
 * Takes, drops and queries one-byte locks through fcntl-style requests that Range builds, and
 * finds a process that holds one. Holder makes no lock request: it matches the lock lines under
 * /proc by device, inode and start offset.
 */
#include "streams/file_locks.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "streams/system_calls.h"

namespace vellix::file_locks {
namespace {

struct flock Range(off_t range, short type) {
  // The zeroing also sets l_pid to 0, without which the kernel refuses the F_OFD commands with
  // EINVAL.
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = range;
  // A length of 0 would reach to the end of the file, so that a lock at kOpenRange would cover
  // kDataRange too.
  lock.l_len = 1;
  return lock;
}

}  // namespace

Result Lock(int fd, off_t range, bool exclusive, bool wait) {
  struct flock lock = Range(range, exclusive ? F_WRLCK : F_RDLCK);
  int rc;
  do {
    rc = system_calls::Calls().lock(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return Result::kHeld;
  if (errno == EAGAIN || errno == EACCES) return Result::kBusy;
  // EINVAL, EOPNOTSUPP, ENOLCK, EDEADLK: no such lock to be had here.
  return Result::kUnsupported;
}

void Unlock(int fd, off_t range) {
  struct flock lock = Range(range, F_UNLCK);
  (void)system_calls::Calls().lock(fd, F_OFD_SETLK, &lock);
}

int Conflicting(int fd, off_t range, bool exclusive) {
  struct flock lock = Range(range, exclusive ? F_WRLCK : F_RDLCK);
  // The query overwrites the request with a conflicting lock, or sets its type to F_UNLCK. A
  // failed query reads as no conflict.
  if (system_calls::Calls().lock(fd, F_OFD_GETLK, &lock) != 0) return F_UNLCK;
  return lock.l_type;
}

long Holder(dev_t device, ino_t inode, off_t range) {
  // fdinfo lines read "lock:\t1: OFDLCK  ADVISORY  READ  -1 fe:00:5678 START END".
  char wanted[64];
  // Device numbers in hexadecimal, inode in decimal: major 8, minor 17, inode 5678 give
  // "08:11:5678".
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%lu", ::major(device), ::minor(device),
                static_cast<unsigned long>(inode));
  const std::string start = std::to_string(range);
  std::vector<std::string> processes;
  if (system_calls::Calls().list("/proc", processes) != 0) return 0;
  for (const std::string& pid : processes) {
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string fdinfo = "/proc/" + pid + "/fdinfo";
    std::vector<std::string> descriptors;
    // A process that has ended since the listing, or whose fdinfo may not be read, is passed over.
    if (system_calls::Calls().list(fdinfo.c_str(), descriptors) != 0) continue;
    for (const std::string& fd : descriptors) {
      std::ifstream info(fdinfo + "/" + fd);
      std::string line;
      while (std::getline(info, line)) {
        if (line.rfind("lock:", 0) != 0) continue;
        std::istringstream words(line.substr(5));
        std::string id, type, mode, access, owner, place, from;
        if (words >> id >> type >> mode >> access >> owner >> place >> from && type == "OFDLCK" &&
            place == wanted && from == start) {
          return std::strtol(pid.c_str(), nullptr, 10);
        }
      }
    }
  }
  return 0;
}

}  // namespace vellix::file_locks
