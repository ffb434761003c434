// Replacing a file whole: a new file made beside the old one, settled on the
// disk and renamed over it, so that the old contents stay until the new ones
// are complete. The one place where the browser reaches the file system
// beside the streams.
#pragma once

#include <cstdint>
#include <string>

namespace vellix {

class ReplacementFile {
 public:
  // Decides how `name` is replaced. A symbolic link is followed: the new
  // file goes beside the file it points to. When `name` is not a regular
  // file (a device, a pipe), or its directory does not take a new file,
  // InPlace() is true and nothing is created; otherwise an empty temporary
  // file is created beside it (Created() tells whether that worked; it is
  // false too when the file exists but may not be written).
  explicit ReplacementFile(const std::string& name);
  // Removes the temporary file if it was neither committed nor discarded.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  bool InPlace() const { return in_place_; }
  bool Created() const { return created_; }
  const std::string& TemporaryName() const { return temporary_; }

  // Flushes the temporary file, open as `handle`, to the disk and gives it
  // the old file's permission bits (and owner, where allowed). False when
  // the flush fails.
  bool Settle(int16_t handle);
  // Renames the temporary file over the target. False when that fails.
  bool Commit();
  // Removes the temporary file.
  void Discard();

 private:
  std::string target_;
  std::string temporary_;
  bool in_place_ = false;
  bool created_ = false;
  bool exists_ = false;
  unsigned mode_ = 0;
  unsigned owner_ = 0;
  unsigned group_ = 0;
};

}  // namespace vellix
