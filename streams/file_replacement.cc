#include "streams/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "streams/file_locks.h"
#include "streams/file_services.h"
#include "streams/system_calls.h"

namespace vellix {
namespace {

using system_calls::Calls;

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

// ".vellix-old-DEV-INO-": what every kept copy of the file (device, inode)
// carries, wherever it is.
std::string CopyMark(dev_t device, ino_t inode) {
  return std::string(kOldCopyInfix)
      .append(std::to_string(static_cast<unsigned long long>(device)))
      .append("-")
      .append(std::to_string(static_cast<unsigned long long>(inode)))
      .append("-");
}

// The start of the copy's name in `place`: hidden beside the file, plain
// elsewhere.
std::string CopyPrefix(const std::string& target, bool beside, const std::string& mark) {
  const std::size_t room = NAME_MAX - 1 - mark.size() - kUniqueLength;
  return std::string(beside ? "." : "").append(Shortened(BaseName(target), room)).append(mark);
}

std::string TemporaryDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

bool Sync(int fd) {
  int rc;
  do {
    rc = Calls().fsync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool SyncDirectory(const std::string& dir) {
  const int fd = Calls().open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool synced = Sync(fd);
  Calls().close(fd);
  return synced;
}

// The file a chain of symbolic links ends at; the name itself when it is no
// link or the chain cannot be followed.
std::string FollowLinks(const std::string& name) {
  std::string path = name;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (Calls().lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::vector<char> target(static_cast<std::size_t>(PATH_MAX) + 1);
    const ssize_t n = Calls().readlink(path.c_str(), target.data(), target.size() - 1);
    if (n <= 0) return path;
    const std::string link(target.data(), static_cast<std::size_t>(n));
    const std::string next = link.front() == '/' ? link : Directory(path) + "/" + link;
    // A link that the kernel resolves other than by its text, such as
    // /dev/stdout to a pipe ("pipe:[N]"), is only reached through itself.
    struct stat resolved {};
    struct stat named {};
    if (Calls().stat(path.c_str(), &resolved) == 0 && Calls().lstat(next.c_str(), &named) != 0) {
      return path;
    }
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
  fd = Calls().make_unique(name.data(), O_CLOEXEC);
  if (fd < 0) return {};
  return name;
}

bool TakesNoNewFile(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

// The lock that tells a running replacement's temporary file or copy from a
// leftover: held on an open file description, so that it lasts exactly as
// long as the file is open here.
void LockWhole(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  (void)Calls().lock(fd, F_OFD_SETLK, &lock);
}

bool LockedByOthers(int fd) {
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  return Calls().lock(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
}

// Copies the first `length` bytes of `from` over the start of `to`; false
// when a read or a write fails or ends short.
bool CopyBytes(int from, int to, off_t length) {
  std::vector<unsigned char> block(kCopyBlock);
  off_t done = 0;
  while (done < length) {
    const auto want = static_cast<std::size_t>(std::min<off_t>(length - done, kCopyBlock));
    const ssize_t got = Calls().pread(from, block.data(), want, done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    std::size_t put = 0;
    while (put < static_cast<std::size_t>(got)) {
      const ssize_t n = Calls().pwrite(to, block.data() + put, static_cast<std::size_t>(got) - put,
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
    rc = Calls().ftruncate(fd, length);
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
    rc = Calls().reserve(fd, length, true);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return true;
  if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
  // Without a reservation that keeps the size, the portable one may grow
  // the file with zeros past its old end; a failure cuts those off again.
  if (Calls().reserve(fd, length, false) == 0) return true;
  (void)CutTo(fd, old_length);
  return false;
}

// Opens the file at the name, for the guard and the data-range lock, which
// as an exclusive lock needs it open for writing; -1 when there is none.
int OpenForCheck(const std::string& name) {
  int fd;
  do {
    fd = Calls().open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0 || errno != EACCES) return fd;
  // Another user's file in our directory: no lock, but still the check.
  do {
    fd = Calls().open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// OpenForCheck with the lock held, on the file that the name still leads to
// once the lock is had: a second saver that waited for the lock of the first
// must judge the first's new file, not the old one that it opened before
// the rename. -1 when the name keeps changing (the guard then finds a change)
// or, with `given_up` set, when the wait for the lock reached its limit.
int OpenLockedForCheck(const std::string& name, bool& given_up) {
  given_up = false;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const int fd = OpenForCheck(name);
    if (fd < 0) return fd;
    if (file_locks::Lock(fd, file_locks::kDataRange, true, true, name) ==
        file_locks::Result::kGivenUp) {
      Calls().close(fd);
      given_up = true;
      return -1;
    }
    struct stat named {};
    struct stat opened {};
    // A failing stat tells nothing: the check goes on with this file.
    if (Calls().stat(name.c_str(), &named) != 0 || Calls().fstat(fd, &opened) != 0 ||
        (named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)) {
      return fd;
    }
    Calls().close(fd);
  }
  return -1;
}

}  // namespace

std::vector<std::string> KeptCopyPlaces(const std::string& file) {
  std::vector<std::string> places = {Directory(FollowLinks(file))};
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  if (state != nullptr && *state == '/') {
    places.push_back(std::string(state) + "/vellix");
  } else if (home != nullptr && *home == '/') {
    places.push_back(std::string(home) + "/.local/state/vellix");
  }
  places.emplace_back("/var/tmp");
  return places;
}

std::string FindKeptCopy(const std::string& name) {
  struct stat info {};
  if (Calls().stat(name.c_str(), &info) != 0) return {};
  const std::string mark = CopyMark(info.st_dev, info.st_ino);
  const std::string target = FollowLinks(name);
  const std::vector<std::string> places = KeptCopyPlaces(name);
  for (std::size_t i = 0; i < places.size(); ++i) {
    const std::string prefix = CopyPrefix(target, i == 0, mark);
    std::vector<std::string> entries;
    if (Calls().list(places[i].c_str(), entries) != 0) continue;
    std::sort(entries.begin(), entries.end());
    for (const std::string& entry : entries) {
      if (entry.size() != prefix.size() + kUniqueLength ||
          entry.compare(0, prefix.size(), prefix)) {
        continue;
      }
      const std::string path = places[i] + "/" + entry;
      const int fd = Calls().open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0);
      if (fd < 0) continue;
      const bool running = LockedByOthers(fd);
      Calls().close(fd);
      if (!running) return path;
    }
  }
  return {};
}

FileReplacement::FileReplacement(const std::string& name, Target target)
    : target_(target == Target::kNewOnly ? name : FollowLinks(name)),
      new_only_(target == Target::kNewOnly) {
  // No file has an empty name; its temporary file would land in the working
  // directory.
  if (target_.empty()) return;
  struct stat info {};
  if (new_only_) {
    mode_ = 0666 & ~CurrentUmask();
  } else if (Calls().stat(target_.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) {
      way_ = Way::kDirectly;
      stream_name_ = target_;
      stream_mode_ = file_services::kCreate;
      return;
    }
    // A file that may not be written is not replaced either: the rename
    // would get past the protection that a write would meet. Root passes
    // the permission bits, but not the mark of a file that nobody may write.
    if ((info.st_mode & 0222) == 0 || Calls().access(target_.c_str(), W_OK) != 0) return;
    exists_ = true;
    mode_ = info.st_mode & 07777;
    owner_ = info.st_uid;
    group_ = info.st_gid;
  } else if (errno == ENOENT) {
    mode_ = 0666 & ~CurrentUmask();
  } else {
    // A file that cannot be looked at is no new file: a rename over it
    // would cut it off from its other names.
    return;
  }

  bool in_place = exists_ && info.st_nlink > 1;
  if (!in_place) {
    temporary_ = MakeUnique(Directory(target_) + "/" + SavingPrefix(target_), temporary_fd_);
    if (!temporary_.empty()) {
      LockWhole(temporary_fd_);
      way_ = Way::kBeside;
      stream_name_ = temporary_;
      stream_mode_ = file_services::kOpenReadWrite;
      return;
    }
    // A directory that takes no new file: an existing file can still be
    // written where it stands.
    directory_refused_ = TakesNoNewFile(errno);
    in_place = exists_ && directory_refused_;
    if (!in_place) return;
  }
  target_fd_ = Calls().open(target_.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (target_fd_ < 0) return;
  way_ = Way::kInPlace;
  stream_name_ = TemporaryDirectory();
  stream_mode_ = file_services::kCreateTemporary;
}

FileReplacement::~FileReplacement() {
  if (!temporary_.empty()) Calls().unlink(temporary_.c_str());
  if (temporary_fd_ >= 0) Calls().close(temporary_fd_);
  if (!copy_.empty()) Calls().unlink(copy_.c_str());
  if (target_fd_ >= 0) Calls().close(target_fd_);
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
  // Mode and owner before the rename: once the name holds the new file, a
  // failure here could no longer leave the old one as it was. Another
  // user's file cannot be given to that user; the new file stays ours.
  if (exists_ && Calls().fchown(handle, owner_, group_) != 0 && errno != EPERM) {
    return Outcome::kWriteFailed;
  }
  if (Calls().fchmod(handle, static_cast<mode_t>(mode_)) != 0) return Outcome::kWriteFailed;
  if (new_only_) {
    const Outcome placed = PlaceNew();
    if (placed != Outcome::kReplaced) return placed;
  } else {
    // The lock is held on the file the name leads to until it is replaced:
    // a load waits, and a second saver finds the new file at its check.
    bool given_up = false;
    const int checked = OpenLockedForCheck(target_, given_up);
    if (given_up) return Outcome::kWriteFailed;
    const bool same = !guard_ || guard_(checked);
    const bool renamed = same && Calls().rename(temporary_.c_str(), target_.c_str()) == 0;
    if (checked >= 0) Calls().close(checked);
    if (!same) return Outcome::kChanged;
    if (!renamed) return Outcome::kWriteFailed;
  }
  temporary_.clear();
  Calls().close(temporary_fd_);
  temporary_fd_ = -1;
  // The rename itself must reach the disk too.
  if (!SyncDirectory(Directory(target_))) return Outcome::kNotFlushed;
  RemoveLeftovers();
  return Outcome::kReplaced;
}

FileReplacement::Outcome FileReplacement::PlaceNew() {
  if (Calls().rename_exclusive(temporary_.c_str(), target_.c_str()) == 0) return Outcome::kReplaced;
  if (errno == EEXIST) return Outcome::kNameTaken;
  if (errno != EINVAL && errno != ENOSYS) return Outcome::kWriteFailed;
  // A file system without the exclusive rename: a second hard link is just
  // as exclusive, and the temporary name then goes.
  if (Calls().link(temporary_.c_str(), target_.c_str()) != 0) {
    return errno == EEXIST ? Outcome::kNameTaken : Outcome::kWriteFailed;
  }
  Calls().unlink(temporary_.c_str());
  return Outcome::kReplaced;
}

bool FileReplacement::MakeCopy(int& copy_fd, off_t length) {
  struct stat info {};
  if (Calls().fstat(target_fd_, &info) != 0) return false;
  const std::string mark = CopyMark(info.st_dev, info.st_ino);
  const std::vector<std::string> places = KeptCopyPlaces(target_);
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (i == 1) (void)Calls().mkdir(places[i].c_str(), 0700);
    copy_ = MakeUnique(places[i] + "/" + CopyPrefix(target_, i == 0, mark), copy_fd);
    if (copy_.empty()) continue;
    LockWhole(copy_fd);
    // The copy and its name on the disk before the file's first byte changes.
    if (CopyBytes(target_fd_, copy_fd, length) && Sync(copy_fd) && SyncDirectory(places[i])) {
      return true;
    }
    Calls().close(copy_fd);
    copy_fd = -1;
    Calls().unlink(copy_.c_str());
    copy_.clear();
    return false;
  }
  return false;
}

FileReplacement::Outcome FileReplacement::FinishInPlace(int16_t handle) {
  struct stat fresh {};
  if (Calls().fstat(handle, &fresh) != 0) return Outcome::kWriteFailed;
  // Loads wait from here to the end of the overwrite, and this waits for a
  // load under way.
  if (file_locks::Lock(target_fd_, file_locks::kDataRange, true, true, target_) ==
      file_locks::Result::kGivenUp) {
    return Outcome::kWriteFailed;
  }
  struct stat old {};
  if (Calls().fstat(target_fd_, &old) != 0) return Outcome::kWriteFailed;
  if (guard_) {
    struct stat named {};
    // The guard judges the file at the name, which may no longer be this one.
    const bool same_file = Calls().stat(target_.c_str(), &named) == 0 &&
                           named.st_dev == old.st_dev && named.st_ino == old.st_ino;
    if (!guard_(same_file ? target_fd_ : -1)) return Outcome::kChanged;
  }
  const off_t new_length = fresh.st_size;
  const off_t old_length = old.st_size;

  int copy_fd = -1;
  if (!MakeCopy(copy_fd, old_length)) return Outcome::kCannotCopy;
  if (!Reserve(target_fd_, new_length, old_length)) {
    Calls().close(copy_fd);
    return Outcome::kWriteFailed;
  }
  if (CopyBytes(handle, target_fd_, new_length) && Sync(target_fd_) &&
      CutTo(target_fd_, new_length) && Sync(target_fd_)) {
    Calls().close(copy_fd);
    RemoveLeftovers();
    return Outcome::kReplaced;
  }
  const bool restored = CopyBytes(copy_fd, target_fd_, old_length) &&
                        CutTo(target_fd_, old_length) && Sync(target_fd_);
  Calls().close(copy_fd);
  if (restored) return Outcome::kWriteFailed;
  kept_copy_ = copy_;
  copy_.clear();
  return Outcome::kOldContentsKept;
}

void FileReplacement::RemoveLeftovers() const {
  const std::string dir = Directory(target_);
  const std::string prefix = SavingPrefix(target_);
  std::vector<std::string> entries;
  if (Calls().list(dir.c_str(), entries) != 0) return;
  const time_t now = ::time(nullptr);
  for (const std::string& entry_name : entries) {
    if (entry_name.size() != prefix.size() + kUniqueLength ||
        entry_name.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    const std::string path = dir + "/" + entry_name;
    // Only a file of this user's, since only such a file can be a leftover
    // of this user's saves.
    struct stat info {};
    if (Calls().lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != ::geteuid() || now - info.st_mtime < kLeftoverAgeSeconds) {
      continue;
    }
    const int fd = Calls().open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0);
    if (fd < 0) continue;
    struct stat opened {};
    if (!LockedByOthers(fd) && Calls().fstat(fd, &opened) == 0 && opened.st_ino == info.st_ino &&
        opened.st_dev == info.st_dev) {
      Calls().unlink(path.c_str());
    }
    Calls().close(fd);
  }
}

}  // namespace vellix
