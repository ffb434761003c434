#include "streams/file_replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "streams/file_services.h"

namespace vellix {
namespace {

// A leftover temporary file younger than this may belong to a save that is
// still running on another machine sharing the directory.
constexpr time_t kLeftoverAgeSeconds = 60 * 60;
// The characters that mkstemp puts in place of its XXXXXX.
constexpr std::size_t kUniqueLength = 6;
constexpr std::size_t kCopyBlock = 64 * 1024;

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

// The base name cut to `room` bytes, not inside a UTF-8 character, so that
// the temporary names built on it stay within the file system's limit.
std::string Shortened(const std::string& base, std::size_t room) {
  if (base.size() <= room) return base;
  std::size_t n = room;
  while (n > 0 && (static_cast<unsigned char>(base[n]) & 0xC0) == 0x80) --n;
  return base.substr(0, n);
}

// "." NAME ".vellix-saving-": the temporary files beside `target` begin so.
std::string SavingPrefix(const std::string& target) {
  const std::size_t room = NAME_MAX - 1 - kSavingInfix.size() - kUniqueLength;
  return std::string(".").append(Shortened(BaseName(target), room)).append(kSavingInfix);
}

std::string TemporaryDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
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
    const std::string next = link.front() == '/' ? link : Directory(path) + "/" + link;
    // A link that the kernel resolves other than by its text, such as
    // /dev/stdout to a pipe ("pipe:[N]"), is only reached through itself.
    struct stat resolved {};
    struct stat named {};
    if (::stat(path.c_str(), &resolved) == 0 && ::lstat(next.c_str(), &named) != 0) return path;
    path = next;
  }
  return path;
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// mkstemp on "pattern" + XXXXXX; the name made, or empty with errno set.
std::string MakeUnique(const std::string& pattern, int& fd) {
  std::string name = pattern + "XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return {};
  return name;
}

// The lock that tells a running replacement's temporary file from a
// leftover: held on an open file description, so that it lasts exactly as
// long as the file is open here and is not mixed up with other locks that
// the process may hold.
bool LockWhole(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool LockedByOthers(int fd) {
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
}

bool Sync(int fd) {
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

void SyncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)Sync(fd);
  ::close(fd);
}

// Copies the first `length` bytes of `from` over the start of `to`; false
// when a read or a write fails or ends short.
bool CopyBytes(int from, int to, off_t length) {
  std::vector<unsigned char> block(kCopyBlock);
  off_t done = 0;
  while (done < length) {
    const auto want = static_cast<std::size_t>(std::min<off_t>(length - done, kCopyBlock));
    const ssize_t got = ::pread(from, block.data(), want, done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    std::size_t put = 0;
    while (put < static_cast<std::size_t>(got)) {
      const ssize_t n = ::pwrite(to, block.data() + put, static_cast<std::size_t>(got) - put,
                                 done + static_cast<off_t>(put));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      put += static_cast<std::size_t>(n);
    }
    done += got;
  }
  return true;
}

bool CutTo(int fd, off_t length) {
  int rc;
  do {
    rc = ::ftruncate(fd, length);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// Makes sure that `length` bytes from the start of the file have room on
// the disk, without changing a byte of it: a full disk or a file-size limit
// is then found before the old contents change.
bool Reserve(int fd, off_t length, off_t old_length) {
  if (length == 0) return true;
  int rc;
  do {
    rc = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return true;
  if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
  // Without a reservation that keeps the size, the portable one may grow
  // the file with zeros past its old end; a failure cuts those off again.
  if (::posix_fallocate(fd, 0, length) == 0) return true;
  (void)CutTo(fd, old_length);
  return false;
}

}  // namespace

FileReplacement::FileReplacement(const std::string& name, Target target)
    : target_(target == Target::kNewOnly ? name : FollowLinks(name)),
      new_only_(target == Target::kNewOnly) {
  // No file has an empty name; its temporary file would land in the working
  // directory.
  if (target_.empty()) return;
  struct stat info {};
  if (new_only_) {
    mode_ = 0666 & ~CurrentUmask();
  } else if (::stat(target_.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) {
      way_ = Way::kDirectly;
      stream_name_ = target_;
      stream_mode_ = file_services::kCreate;
      return;
    }
    // A file that may not be written is not replaced either: the rename
    // would get past the protection that a write would meet. Root passes
    // the permission bits, but not the mark of a file that nobody may write.
    if ((info.st_mode & 0222) == 0 ||
        ::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
      return;
    }
    exists_ = true;
    mode_ = info.st_mode & 07777;
    owner_ = info.st_uid;
    group_ = info.st_gid;
  } else {
    mode_ = 0666 & ~CurrentUmask();
  }

  bool in_place = exists_ && info.st_nlink > 1;
  if (!in_place) {
    temporary_ = MakeUnique(Directory(target_) + "/" + SavingPrefix(target_), temporary_fd_);
    if (!temporary_.empty()) {
      (void)LockWhole(temporary_fd_);
      way_ = Way::kBeside;
      stream_name_ = temporary_;
      stream_mode_ = file_services::kOpenReadWrite;
      return;
    }
    // A directory that takes no new file: an existing file can still be
    // written where it stands.
    directory_refused_ = errno == EACCES || errno == EPERM || errno == EROFS;
    in_place = exists_ && directory_refused_;
    if (!in_place) return;
  }
  target_fd_ = ::open(target_.c_str(), O_RDWR | O_CLOEXEC);
  if (target_fd_ < 0) return;
  way_ = Way::kInPlace;
  stream_name_ = TemporaryDirectory();
  stream_mode_ = file_services::kCreateTemporary;
}

FileReplacement::~FileReplacement() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  if (temporary_fd_ >= 0) ::close(temporary_fd_);
  if (!copy_.empty()) ::unlink(copy_.c_str());
  if (target_fd_ >= 0) ::close(target_fd_);
}

FileReplacement::Outcome FileReplacement::Finish(int16_t handle) {
  switch (way_) {
    case Way::kBeside:
      return FinishBeside(handle);
    case Way::kInPlace:
      return FinishInPlace(handle);
    case Way::kDirectly:
      return Outcome::kReplaced;
    case Way::kRefused:
      break;
  }
  return Outcome::kWriteFailed;
}

FileReplacement::Outcome FileReplacement::FinishBeside(int16_t handle) {
  if (!Sync(handle)) return Outcome::kWriteFailed;
  if (exists_) (void)::fchown(handle, owner_, group_);
  (void)::fchmod(handle, static_cast<mode_t>(mode_));
  if (new_only_) {
    const Outcome placed = PlaceNew();
    if (placed != Outcome::kReplaced) return placed;
  } else if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    return Outcome::kWriteFailed;
  }
  temporary_.clear();
  ::close(temporary_fd_);
  temporary_fd_ = -1;
  // The rename itself must reach the disk too.
  SyncDirectory(Directory(target_));
  RemoveLeftovers();
  return Outcome::kReplaced;
}

FileReplacement::Outcome FileReplacement::PlaceNew() {
  if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0) {
    return Outcome::kReplaced;
  }
  if (errno == EEXIST) return Outcome::kNameTaken;
  if (errno != EINVAL && errno != ENOSYS) return Outcome::kWriteFailed;
  // A file system without the exclusive rename: a second hard link is just
  // as exclusive, and the temporary name then goes.
  if (::link(temporary_.c_str(), target_.c_str()) != 0) {
    return errno == EEXIST ? Outcome::kNameTaken : Outcome::kWriteFailed;
  }
  ::unlink(temporary_.c_str());
  return Outcome::kReplaced;
}

FileReplacement::Outcome FileReplacement::FinishInPlace(int16_t handle) {
  struct stat fresh {};
  struct stat old {};
  if (::fstat(handle, &fresh) != 0 || ::fstat(target_fd_, &old) != 0) {
    return Outcome::kWriteFailed;
  }
  const off_t new_length = fresh.st_size;
  const off_t old_length = old.st_size;

  // The copy first, whole and on the disk, before anything else happens.
  const std::string temporary_dir = TemporaryDirectory();
  const std::size_t room = NAME_MAX - kOldCopyInfix.size() - kUniqueLength;
  int copy_fd = -1;
  copy_ = MakeUnique(
      temporary_dir + "/" + Shortened(BaseName(target_), room) + std::string(kOldCopyInfix),
      copy_fd);
  if (copy_.empty()) return Outcome::kCannotCopy;
  const bool copied = CopyBytes(target_fd_, copy_fd, old_length) && Sync(copy_fd);
  if (copied) SyncDirectory(temporary_dir);
  if (!copied) {
    ::close(copy_fd);
    return Outcome::kCannotCopy;  // the destructor removes the copy
  }

  if (!Reserve(target_fd_, new_length, old_length)) {
    ::close(copy_fd);
    return Outcome::kWriteFailed;
  }
  if (CopyBytes(handle, target_fd_, new_length) && Sync(target_fd_) &&
      CutTo(target_fd_, new_length) && Sync(target_fd_)) {
    ::close(copy_fd);
    RemoveLeftovers();
    return Outcome::kReplaced;
  }
  const bool restored = CopyBytes(copy_fd, target_fd_, old_length) &&
                        CutTo(target_fd_, old_length) && Sync(target_fd_);
  ::close(copy_fd);
  if (restored) return Outcome::kWriteFailed;
  kept_copy_ = copy_;
  copy_.clear();
  return Outcome::kOldContentsKept;
}

void FileReplacement::RemoveLeftovers() const {
  const std::string dir = Directory(target_);
  const std::string prefix = SavingPrefix(target_);
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return;
  const time_t now = ::time(nullptr);
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name.size() != prefix.size() + kUniqueLength ||
        entry_name.substr(0, prefix.size()) != prefix) {
      continue;
    }
    const std::string path = dir + "/" + std::string(entry_name);
    // Only a file of this user's, since only such a file can be a leftover
    // of this user's saves.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        now - info.st_mtime < kLeftoverAgeSeconds) {
      continue;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat opened {};
    if (!LockedByOthers(fd) && ::fstat(fd, &opened) == 0 && opened.st_ino == info.st_ino &&
        opened.st_dev == info.st_dev) {
      ::unlink(path.c_str());
    }
    ::close(fd);
  }
  ::closedir(listing);
}

}  // namespace vellix
