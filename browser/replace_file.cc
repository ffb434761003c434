#include "browser/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace vellix {
namespace {

std::string Directory(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a chain of symbolic links ends at; the name itself when it is no
// link or the chain cannot be followed.
std::string FollowLinks(const std::string& name) {
  std::string path = name;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::vector<char> target(static_cast<std::size_t>(PATH_MAX) + 1);
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size() - 1);
    if (n <= 0) return path;
    const std::string link(target.data(), static_cast<std::size_t>(n));
    path = link.front() == '/' ? link : Directory(path) + "/" + link;
  }
  return path;
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

ReplacementFile::ReplacementFile(const std::string& name) : target_(FollowLinks(name)) {
  struct stat info {};
  if (::stat(target_.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) {
      in_place_ = true;
      return;
    }
    // A file that may not be written is not replaced either: the rename
    // would get past the protection that a write would meet.
    if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) return;
    exists_ = true;
    mode_ = info.st_mode & 07777;
    owner_ = info.st_uid;
    group_ = info.st_gid;
  } else {
    mode_ = 0666 & ~CurrentUmask();
  }
  std::string pattern = Directory(target_) + "/." + BaseName(target_) + ".saving-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = ::mkstemp(buffer.data());
  if (fd < 0) {
    // A directory that takes no new file: the file can only be written where
    // it stands.
    in_place_ = errno == EACCES || errno == EPERM || errno == EROFS;
    return;
  }
  ::close(fd);
  temporary_ = buffer.data();
  created_ = true;
}

ReplacementFile::~ReplacementFile() {
  Discard();
}

bool ReplacementFile::Settle(int16_t handle) {
  if (::fsync(handle) != 0) return false;
  if (exists_) (void)::fchown(handle, owner_, group_);
  (void)::fchmod(handle, static_cast<mode_t>(mode_));
  return true;
}

bool ReplacementFile::Commit() {
  if (!created_) return false;
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) return false;
  created_ = false;
  // The rename itself must reach the disk too.
  const int dir = ::open(Directory(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return true;
}

void ReplacementFile::Discard() {
  if (!created_) return;
  ::unlink(temporary_.c_str());
  created_ = false;
}

}  // namespace vellix
