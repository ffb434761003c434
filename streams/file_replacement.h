// Writing a file anew so that neither a failure nor a killed process loses
// its contents. Beside the file services, the one place where a save
// reaches the file system.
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
//   flushes it to the disk, gives it the old file's permission bits (and
//   owner, where allowed) and renames it over the file. A process killed
//   before the rename leaves the temporary file behind and the old file as
//   it was; the next successful replacement of the same name removes such
//   leftovers once they are older than an hour and no running replacement
//   holds them.
// - In place (a regular file with more than one link, so that every name
//   sees the new contents, or in a directory that takes no new file): the
//   stream writes a file without a name in the temporary directory ($TMPDIR,
//   else /tmp). Finish then keeps a complete copy of the old file there,
//   named NAME ".vellix-old-" and six characters, flushed to the disk;
//   reserves the new length in the file, so that a full disk is found while
//   the file is whole; overwrites it, flushes it, cuts it to the new length;
//   and removes the copy. Should a write fail after all, the old contents are
//   written back from the copy; should even that fail, the copy stays and
//   KeptCopy() names it. A process killed in the middle leaves either the
//   old or the new contents whole at the name, or the copy whole.
// - Directly (a name that is not a regular file: a device, a pipe): the
//   stream creates or cuts the file itself, as file_services::kCreate does,
//   and Finish has nothing left to do.
//
// A symbolic link is followed: the file it ends at is replaced, the link
// stays. NAME in the names above is the file's own name without its
// directory, shortened where the whole name would be too long for the file
// system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vellix {

// The name parts of the temporary files, for finding them.
inline constexpr std::string_view kSavingInfix = ".vellix-saving-";
inline constexpr std::string_view kOldCopyInfix = ".vellix-old-";

class FileReplacement {
 public:
  // kReplace writes the file anew as above. kNewOnly makes a file that did
  // not exist: always beside, the temporary file put under the name only
  // where nothing has that name yet (Finish gives kNameTaken otherwise), so
  // that no file is ever written over; a link at the name is not followed.
  enum class Target { kReplace, kNewOnly };

  // Chooses the way and prepares it: creates the temporary file beside, or
  // opens the file for the in-place overwrite. Touches no content.
  explicit FileReplacement(const std::string& name, Target target = Target::kReplace);
  // Removes the temporary file beside and the copy, unless Finish kept it.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // False when the file cannot be written anew, with nothing touched: it is
  // marked read-only (no write bit for anybody, which holds for root too),
  // may not be written, or is missing in a directory that takes no new file,
  // or the temporary file cannot be made.
  bool Ready() const { return way_ != Way::kRefused; }
  // With !Ready(): true when the directory takes no new file (no permission,
  // a read-only file system), so that another directory may serve.
  bool DirectoryRefused() const { return directory_refused_; }
  // The permission bits that a new file gets, instead of 0666 less the umask.
  void SetNewFileMode(unsigned mode) { mode_ = mode & 07777; }
  // REQUIRES: Ready(). The name and file_services mode to open the stream
  // with that takes the new contents.
  const std::string& StreamName() const { return stream_name_; }
  uint16_t StreamMode() const { return stream_mode_; }

  enum class Outcome {
    // The file holds the new contents.
    kReplaced,
    // The copy of the old file could not be made; the file is untouched.
    kCannotCopy,
    // The new contents did not fit or could not be written; the file holds
    // its old contents.
    kWriteFailed,
    // Writing failed and writing the old contents back failed too: the copy
    // that KeptCopy() names holds them, and the file may be mixed.
    kOldContentsKept,
    // kNewOnly: something has the name by now; nothing was written there.
    kNameTaken,
  };
  // REQUIRES: Ready(), and the new contents written and flushed through the
  // stream's `handle`, which is still open. Called at most once.
  Outcome Finish(int16_t handle);
  // The copy kept by kOldContentsKept; empty otherwise.
  const std::string& KeptCopy() const { return kept_copy_; }

 private:
  enum class Way { kRefused, kBeside, kInPlace, kDirectly };

  Outcome FinishBeside(int16_t handle);
  Outcome FinishInPlace(int16_t handle);
  Outcome PlaceNew();
  void RemoveLeftovers() const;

  Way way_ = Way::kRefused;
  std::string target_;
  std::string stream_name_;
  uint16_t stream_mode_ = 0;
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
  unsigned owner_ = 0;
  unsigned group_ = 0;
};

}  // namespace vellix
