#include "files/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "files/file_locks.h"
#include "files/file_services.h"
#include "files/system_calls.h"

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

std::string Shortened(const std::string& base, std::size_t room) {
  return std::string(ShortenedToFit(base, room));
}

// What a file system that keeps no owners or modes (FAT) answers to a
// change of them: nothing is lost there by a new file.
bool KeepsNone(int error) {
#if ENOTSUP != EOPNOTSUPP
  if (error == ENOTSUP) return true;
#endif
  return error == ENOSYS || error == EOPNOTSUPP;
}

// "." NAME ".vellix-saving-": the temporary files beside `target` begin so.
std::string SavingPrefix(const std::string& target) {
  const std::size_t room = NAME_MAX - 1 - kSavingInfix.size() - kUniqueLength;
  return std::string(".").append(Shortened(BaseName(target), room)).append(kSavingInfix);
}

// ".vellix-old-DEV-INO-": what every kept copy of the file (device, inode)
// carries, wherever it is; with kCopyingInfix, the copy while it is written.
std::string CopyMark(dev_t device, ino_t inode, std::string_view infix = kOldCopyInfix) {
  return std::string(infix)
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
  // FAT refuses to cut a file to the length it has.
  struct stat info {};
  if (Calls().fstat(fd, &info) == 0 && info.st_size == length) return true;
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

// Makes the folder and the folders above it that are missing, each for its
// owner alone; whether it can be used is for the caller's first file to tell.
void MakeFolders(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = slash == std::string::npos ? folder : folder.substr(0, slash);
    (void)Calls().mkdir(part.c_str(), 0700);
    if (slash == std::string::npos) return;
  }
}

// Puts `from` under the name `to` only where nothing has that name yet:
// 0, or the error (EEXIST when something has it).
int PlaceExclusive(const std::string& from, const std::string& to) {
  if (Calls().rename_exclusive(from.c_str(), to.c_str()) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the exclusive rename: a second hard link is just
  // as exclusive, and the first name then goes.
  if (Calls().link(from.c_str(), to.c_str()) != 0) return errno;
  Calls().unlink(from.c_str());
  return 0;
}

// The names of the extended attributes of the open file; false with errno
// when they cannot be listed.
bool AttributeNames(int fd, std::vector<std::string>& names) {
  names.clear();
  // The list may grow between asking its size and reading it.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = Calls().flistxattr(fd, nullptr, 0);
    if (size <= 0) return size == 0;
    std::vector<char> list(static_cast<std::size_t>(size));
    const ssize_t got = Calls().flistxattr(fd, list.data(), list.size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return false;
    const auto end = static_cast<std::size_t>(got);
    for (std::size_t at = 0; at < end;) {
      const void* zero = std::memchr(list.data() + at, '\0', end - at);
      const std::size_t stop =
          zero == nullptr ? end
                          : static_cast<std::size_t>(static_cast<const char*>(zero) - list.data());
      if (stop > at) names.emplace_back(list.data() + at, stop - at);
      at = stop + 1;
    }
    return true;
  }
  errno = ERANGE;
  return false;
}

// The value of one attribute; false with errno (ENODATA: none of that name).
bool AttributeValue(int fd, const std::string& name, std::vector<char>& value) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = Calls().fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return false;
    value.assign(static_cast<std::size_t>(size), '\0');
    if (size == 0) return true;
    const ssize_t got = Calls().fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return false;
    value.resize(static_cast<std::size_t>(got));
    return true;
  }
  errno = ERANGE;
  return false;
}

// Gives the new file exactly the extended attributes of the old one, its
// POSIX ACL among them (those that the folder's default ACL gave it and the
// old file lacks are taken off): false when one cannot be set or taken off.
bool CopyAttributes(int from, int to) {
  std::vector<std::string> wanted;
  if (!AttributeNames(from, wanted)) return KeepsNone(errno);
  std::vector<std::string> present;
  if (!AttributeNames(to, present)) return wanted.empty() && KeepsNone(errno);
  for (const std::string& name : present) {
    if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() &&
        Calls().fremovexattr(to, name.c_str()) != 0) {
      return false;
    }
  }
  std::vector<char> value;
  std::vector<char> now;
  for (const std::string& name : wanted) {
    if (!AttributeValue(from, name, value)) return false;
    // An attribute that the system gives every new file alike (a security
    // label) is left alone: only its owner process may set it.
    if (AttributeValue(to, name, now) && now == value) continue;
    if (Calls().fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) return false;
  }
  return true;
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

std::string_view ShortenedToFit(std::string_view name, std::size_t room) {
  if (name.size() <= room) return name;
  std::size_t n = room;
  while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  return name.substr(0, n);
}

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

namespace {

// A copy in `place` that may be of this user's saves: a regular file of the
// user's, that nobody else may write (so that nobody else put its bytes
// there), not held by a save that is still running. Opened for reading, or
// -1.
int OpenOwnCopy(const std::string& path) {
  struct stat named {};
  if (Calls().lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) ||
      named.st_uid != ::geteuid() || (named.st_mode & 022) != 0) {
    return -1;
  }
  const int fd = Calls().open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0) return -1;
  struct stat opened {};
  if (Calls().fstat(fd, &opened) != 0 || opened.st_dev != named.st_dev ||
      opened.st_ino != named.st_ino || LockedByOthers(fd)) {
    Calls().close(fd);
    return -1;
  }
  return fd;
}

// The names in `place` that begin with `prefix` and end in the six
// characters of mkstemp, sorted.
std::vector<std::string> Matching(const std::string& place, const std::string& prefix) {
  std::vector<std::string> entries;
  std::vector<std::string> found;
  if (Calls().list(place.c_str(), entries) != 0) return found;
  for (const std::string& entry : entries) {
    if (entry.size() == prefix.size() + kUniqueLength &&
        entry.compare(0, prefix.size(), prefix) == 0)
      found.push_back(place + "/" + entry);
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

std::string FindKeptCopyThat(const std::string& name,
                             const std::function<bool(const std::string&)>& whole) {
  struct stat info {};
  if (Calls().stat(name.c_str(), &info) != 0) return {};
  const std::string mark = CopyMark(info.st_dev, info.st_ino);
  const std::string target = FollowLinks(name);
  const std::vector<std::string> places = KeptCopyPlaces(name);
  for (std::size_t i = 0; i < places.size(); ++i) {
    for (const std::string& path : Matching(places[i], CopyPrefix(target, i == 0, mark))) {
      const int fd = OpenOwnCopy(path);
      if (fd < 0) continue;
      Calls().close(fd);
      if (!whole || whole(path)) return path;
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
  new_mode_ = 0666 & ~CurrentUmask();
  // A new file only: nothing to look at, the name must be free.
  nlink_t links = 0;
  if (!new_only_ && !LookAtTarget(target, links)) return;
  ChooseWay(exists_ && links > 1);
}

bool FileReplacement::LookAtTarget(Target target, nlink_t& links) {
  struct stat info {};
  if (Calls().stat(target_.c_str(), &info) != 0) {
    // A file that cannot be looked at is no new file: a rename over it
    // would cut it off from its other names.
    return errno == ENOENT;
  }
  if (!S_ISREG(info.st_mode)) {
    // A pipe, a socket, a device or a folder is never taken for a card file:
    // writing to a pipe or a device would swallow the cards. Only an output
    // may be a terminal or a pipe.
    if (target != Target::kOutput) return false;
    way_ = Way::kDirectly;
    stream_name_ = target_;
    stream_mode_ = file_services::kCreate;
    return false;
  }
  // A file that may not be written is not replaced either: the rename would
  // get past the protection that a write would meet. Root passes the
  // permission bits, but not the mark of a file that nobody may write.
  if ((info.st_mode & 0222) == 0 || Calls().access(target_.c_str(), W_OK) != 0) return false;
  exists_ = true;
  mode_ = info.st_mode & 07777;
  owner_ = info.st_uid;
  group_ = info.st_gid;
  old_device_ = info.st_dev;
  old_inode_ = info.st_ino;
  links = info.st_nlink;
  return true;
}

void FileReplacement::ChooseWay(bool in_place) {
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
  if (!OpenInPlace()) return;
  way_ = Way::kInPlace;
  stream_name_ = TemporaryDirectory();
  stream_mode_ = file_services::kCreateTemporary;
}

bool FileReplacement::OpenInPlace() {
  // Never a pipe that took the name meanwhile: the open must not wait for
  // a reader, and the file must still be a regular one.
  target_fd_ = Calls().open(target_.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (target_fd_ < 0) return false;
  struct stat info {};
  if (Calls().fstat(target_fd_, &info) == 0 && S_ISREG(info.st_mode)) return true;
  Calls().close(target_fd_);
  target_fd_ = -1;
  return false;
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

FileReplacement::Carried FileReplacement::CarryOver(int old_fd, int new_fd) const {
  if (!exists_) {
    if (Calls().fchmod(new_fd, static_cast<mode_t>(new_mode_)) == 0 || KeepsNone(errno))
      return Carried::kAll;
    return Carried::kFailed;
  }
  // What the file at the name has now, which the guard checks is the file
  // loaded; what it had when the save began if it is gone.
  struct stat old {};
  old.st_mode = static_cast<mode_t>(mode_);
  old.st_uid = static_cast<uid_t>(owner_);
  old.st_gid = static_cast<gid_t>(group_);
  if (old_fd >= 0 && Calls().fstat(old_fd, &old) != 0) return Carried::kFailed;
  // Another user's file, or a group that is not the user's: only root may
  // give them to the new file.
  if (Calls().fchown(new_fd, old.st_uid, old.st_gid) != 0) {
    if (errno == EPERM) return Carried::kNot;
    if (!KeepsNone(errno)) return Carried::kFailed;
  }
  if (Calls().fchmod(new_fd, old.st_mode & 07777) != 0 && !KeepsNone(errno)) {
    return Carried::kFailed;
  }
  if (old_fd >= 0 && !CopyAttributes(old_fd, new_fd)) return Carried::kNot;
  return Carried::kAll;
}

FileReplacement::Outcome FileReplacement::FinishBeside(int16_t handle) {
  if (!Sync(handle)) return Outcome::kWriteFailed;
  if (new_only_) {
    if (Calls().fchmod(handle, static_cast<mode_t>(new_mode_)) != 0 && !KeepsNone(errno)) {
      return Outcome::kWriteFailed;
    }
    const int placed = PlaceExclusive(temporary_, target_);
    if (placed == EEXIST) return Outcome::kNameTaken;
    if (placed != 0) return Outcome::kWriteFailed;
  } else {
    // The lock is held on the file the name leads to until it is replaced:
    // a load waits, and a second saver finds the new file at its check.
    bool given_up = false;
    const int checked = OpenLockedForCheck(target_, given_up);
    if (given_up) return Outcome::kWriteFailed;
    // Owner, mode and attributes before the rename: once the name holds the
    // new file, a failure here could no longer leave the old one as it was.
    const Carried carried = CarryOver(checked, handle);
    if (carried != Carried::kAll) {
      if (checked >= 0) Calls().close(checked);
      if (carried == Carried::kFailed) return Outcome::kWriteFailed;
      // A new file would change who may read and write the cards: the old
      // file is written where it stands, and keeps them all.
      if (!OpenInPlace()) return Outcome::kCannotCopy;
      return FinishInPlace(handle);
    }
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

bool FileReplacement::MakeCopy(int& copy_fd, off_t length) {
  struct stat info {};
  if (Calls().fstat(target_fd_, &info) != 0) return false;
  const std::vector<std::string> places = KeptCopyPlaces(target_);
  // Every place is tried after any failure of the one before: a full disk
  // beside the file is no reason to give up.
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (i == 1) MakeFolders(places[i]);
    const bool beside = i == 0;
    // Written under a name that no finder looks for, and given the copy's
    // name only once it is whole on the disk.
    const std::string partial = MakeUnique(
        places[i] + "/" +
            CopyPrefix(target_, beside, CopyMark(info.st_dev, info.st_ino, kCopyingInfix)),
        copy_fd);
    if (partial.empty()) continue;
    LockWhole(copy_fd);
    const std::string named = places[i] + "/" +
                              CopyPrefix(target_, beside, CopyMark(info.st_dev, info.st_ino)) +
                              partial.substr(partial.size() - kUniqueLength);
    if (CopyBytes(target_fd_, copy_fd, length) && Sync(copy_fd)) {
      if (PlaceExclusive(partial, named) == 0) {
        copy_ = named;
        if (SyncDirectory(places[i])) return true;
      }
    }
    Calls().close(copy_fd);
    copy_fd = -1;
    Calls().unlink((copy_.empty() ? partial : copy_).c_str());
    copy_.clear();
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
  const time_t now = ::time(nullptr);
  for (const std::string& path : Matching(dir, SavingPrefix(target_))) {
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
  if (!exists_) return;
  // The copies that earlier saves of this file left, whole or cut short, no
  // longer hold the cards of a save that did not finish: this one did.
  const std::vector<std::string> places = KeptCopyPlaces(target_);
  for (std::size_t i = 0; i < places.size(); ++i) {
    for (const std::string_view infix : {kOldCopyInfix, kCopyingInfix}) {
      const std::string prefix =
          CopyPrefix(target_, i == 0, CopyMark(old_device_, old_inode_, infix));
      for (const std::string& path : Matching(places[i], prefix)) {
        if (path == copy_) continue;
        const int fd = OpenOwnCopy(path);
        if (fd < 0) continue;
        Calls().unlink(path.c_str());
        Calls().close(fd);
      }
    }
  }
}

}  // namespace vellix
