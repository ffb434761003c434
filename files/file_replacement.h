// Writing a file anew so that neither a failure nor a killed process loses
// its contents. Beside the file services, the one place where a save
// reaches the file system; every call it makes goes through the table of
// system calls (files/system_calls.h).
//
// Use: build a FileReplacement for the name; when Ready(), open a stream with
// StreamName() and StreamMode(), write the whole new contents through it and
// flush it; if the stream's Status is then 0, call Finish with its still open
// handle; then destroy the stream and the replacement. Whatever is given up
// on the way (the replacement destroyed without Finish, or Finish failing),
// the file keeps its old contents.
//
// The constructor chooses one of three ways:
//
// - Beside (a new file, or a regular file with one link in a directory that
//   takes new files): the stream writes a temporary file in the same
//   directory, named "." NAME ".vellix-saving-" and six characters; Finish
//   flushes it to the disk, gives it the old file's owner, group,
//   permission bits and extended attributes (its POSIX ACL among them) and
//   renames it over the file, then flushes the directory. Where the new
//   file cannot be given them all (another user's file, a group not the
//   user's), Finish writes in place instead, as below, so that a save never
//   changes who may read and write the file. A file system that keeps no
//   owners or modes (ENOSYS, EOPNOTSUPP: FAT) has none to lose. A process killed before the rename
//   leaves the temporary file behind and the old file as it was; the next successful replacement of
//   the same name removes such leftovers once they are older than an hour
//   and no running replacement holds them.
// - In place (a regular file with more than one link, so that every name
//   sees the new contents, or in a directory that takes no new file): the
//   stream writes a file without a name in the temporary directory ($TMPDIR,
//   else /tmp); it holds only what the program still has in memory. Finish
//   then keeps a complete copy of the old file, written under a temporary
//   name, flushed, given its name and flushed with its directory, in the
//   first of the places of KeptCopyPlaces that takes it (each tried after
//   any failure of the one before);
//   reserves the new length in the file, so that a full disk is found while
//   the file is whole; overwrites it, flushes it, cuts it to the new length;
//   and removes the copy. Should a write fail after all, the old contents are
//   written back from the copy; should even that fail, the copy stays and
//   KeptCopy() names it. A process killed in the middle leaves either the
//   old or the new contents whole at the name, or the copy whole, where
//   FindKeptCopy finds it.
// - Directly (kOutput only, for a name that is not a regular file: a
//   terminal, a pipe): the stream creates or cuts the file itself, as
//   file_services::kCreate does, and Finish has nothing left to do. Any
//   other target that is not a regular file is refused.
//
// A successful replacement removes the copies that earlier saves of the
// same file left (FindKeptCopyThat's, and those cut short), wherever they
// are, as far as they are the user's.
//
// From the check of the guard through the rename or the overwrite, Finish
// holds the exclusive data-range lock (files/file_locks.h) on the file at
// the name, so that no load reads a half-written file and no two savers both
// pass their checks.
//
// A symbolic link is followed: the file it ends at is replaced, the link
// stays. NAME in the names above is the file's own name without its
// directory, shortened where the whole name would be too long for the file
// system.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vellix {

// The name parts of the temporary files, for finding them.
inline constexpr std::string_view kSavingInfix = ".vellix-saving-";
inline constexpr std::string_view kOldCopyInfix = ".vellix-old-";
// A kept copy while it is written, before it is whole on the disk.
inline constexpr std::string_view kCopyingInfix = ".vellix-copying-";

// The first `room` bytes of `name` or fewer, not cut inside a UTF-8
// character, so that a name built on it stays within the file system's
// limit.
std::string_view ShortenedToFit(std::string_view name, std::size_t room);

class FileReplacement {
 public:
  // kReplace writes the file anew as above; kOutput too, and writes a name
  // that is not a regular file directly. kNewOnly makes a file that did
  // not exist: always beside, the temporary file put under the name only
  // where nothing has that name yet (Finish gives kNameTaken otherwise), so
  // that no file is ever written over; a link at the name is not followed.
  enum class Target { kReplace, kOutput, kNewOnly };

  // Chooses the way and prepares it: creates the temporary file beside, or
  // opens the file for the in-place overwrite. Touches no content.
  explicit FileReplacement(const std::string& name, Target target = Target::kReplace);
  // Removes the temporary file beside and the copy, unless Finish kept it.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // False when the file cannot be written anew, with nothing touched: it is
  // marked read-only (no write bit for anybody, which holds for root too),
  // may not be written, is not a regular file (but for kOutput), or is
  // missing in a directory that takes no new file, or the temporary file
  // cannot be made.
  bool Ready() const { return way_ != Way::kRefused; }
  // With !Ready(): true when the directory takes no new file (no permission,
  // a read-only file system), so that another directory may serve.
  bool DirectoryRefused() const { return directory_refused_; }
  // The permission bits that a new file gets, instead of 0666 less the umask.
  // Only a file made anew gets them; an existing file keeps its own.
  void SetNewFileMode(unsigned mode) { new_mode_ = mode & 07777; }
  // Called by Finish under the exclusive data-range lock, right before the
  // file changes, with a descriptor open on the file at the name (-1 when
  // no file has the name); false stops the save with kChanged.
  void SetGuard(std::function<bool(int)> guard) { guard_ = std::move(guard); }
  // REQUIRES: Ready(). The name and file_services mode to open the stream
  // with that takes the new contents.
  const std::string& StreamName() const { return stream_name_; }
  uint16_t StreamMode() const { return stream_mode_; }

  enum class Outcome {
    // The file holds the new contents.
    kReplaced,
    // The copy of the old file could not be made; the file is untouched.
    kCannotCopy,
    // The new contents did not fit or could not be written, the new file
    // could not be given the old one's mode, or the wait for the data-range
    // lock was given up (files/file_locks.h); the file holds its old
    // contents.
    kWriteFailed,
    // Writing failed and writing the old contents back failed too: the copy
    // that KeptCopy() names holds them, and the file may be mixed.
    kOldContentsKept,
    // kNewOnly: something has the name by now; nothing was written there.
    kNameTaken,
    // The guard found the file changed; nothing was written to it.
    kChanged,
    // The new file is in place, but flushing its directory failed: after a
    // crash the name may still hold the old contents.
    kNotFlushed,
  };
  // REQUIRES: Ready(), and the new contents written and flushed through the
  // stream's `handle`, which is still open. Called at most once.
  Outcome Finish(int16_t handle);
  // The copy kept by kOldContentsKept; empty otherwise.
  const std::string& KeptCopy() const { return kept_copy_; }

 private:
  enum class Way { kRefused, kBeside, kInPlace, kDirectly };
  // Whether the new file got the old one's owner, group, mode and
  // attributes; kNot: it cannot be given them, kFailed: a call failed.
  enum class Carried { kAll, kNot, kFailed };

  // Stats the target and keeps what a replacement carries over from it.
  // False when the constructor is done: the target may not be replaced, or
  // it is an output that is no file and is written directly. `links` is
  // the file's number of names (0 when there is no file yet).
  bool LookAtTarget(Target target, nlink_t& links);
  // Beside the target, or in its place when it has other names (`in_place`)
  // or its directory takes no new file.
  void ChooseWay(bool in_place);
  bool OpenInPlace();
  Outcome FinishBeside(int16_t handle);
  Outcome FinishInPlace(int16_t handle);
  Carried CarryOver(int old_fd, int new_fd) const;
  bool MakeCopy(int& copy_fd, off_t length);
  void RemoveLeftovers() const;

  Way way_ = Way::kRefused;
  std::string target_;
  std::string stream_name_;
  uint16_t stream_mode_ = 0;
  std::function<bool(int)> guard_;
  // Beside: the temporary file, held open and locked while it may be ours.
  std::string temporary_;
  int temporary_fd_ = -1;
  // In place: the file itself, and the copy of its old contents.
  int target_fd_ = -1;
  std::string copy_;
  std::string kept_copy_;
  bool exists_ = false;
  bool new_only_ = false;
  bool directory_refused_ = false;
  unsigned mode_ = 0;
  unsigned new_mode_ = 0;
  unsigned owner_ = 0;
  unsigned group_ = 0;
  // The file replaced, whose kept copies a success removes.
  dev_t old_device_ = 0;
  ino_t old_inode_ = 0;
};

// Where an in-place save of `file` keeps the copy of its old contents, in
// the order tried: the file's own directory, $XDG_STATE_HOME/vellix (else
// ~/.local/state/vellix), /var/tmp. Never /tmp alone, which many systems
// empty at boot or keep in memory.
std::vector<std::string> KeptCopyPlaces(const std::string& file);

// A copy of the old contents of the file at `name` that a save in place
// left behind (killed, or failed to write the old contents back), found in
// KeptCopyPlaces by the file's device and inode; empty when there is none.
// Only a copy that the user owns, that nobody else may write, that no
// running save holds and for which `whole` is true is one.
std::string FindKeptCopyThat(const std::string& name,
                             const std::function<bool(const std::string&)>& whole);

}  // namespace vellix
