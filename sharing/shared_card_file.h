// One card file as a browser shares it with the other programs, from its
// start to its end: the name, the shared lock that follows the name, what
// was loaded and what a save must find at the name, a copy that an earlier
// save left, and the file that a failed save kept the cards in. The
// browser owns it and passes it to its file steps.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "cards/card_file.h"
#include "sharing/card_file_lock.h"

namespace vellix {

class SharedCardFile {
 public:
  // Takes the shared lock (SharedCardFileLock), waiting while a writer
  // holds the file.
  explicit SharedCardFile(std::string name);
  ~SharedCardFile();
  SharedCardFile(const SharedCardFile&) = delete;
  SharedCardFile& operator=(const SharedCardFile&) = delete;

  const std::string& Name() const { return name_; }

  // Loads the file (ReadCardFile, kForUpdate), first noting a copy that an
  // earlier save of it left (FindKeptCopy). What was loaded is then both
  // Loaded() and Expected().
  FileOutcome Load(CardFile& file);

  // Keeps the lock on the file at the name from now on (NameFollower): the
  // descriptor to watch, whose readiness NameMayHaveMoved takes in; -1
  // where the folder cannot be watched.
  int FollowTheName();
  void NameMayHaveMoved();

  // The check before a save: true when the name no longer leads to the
  // file that was loaded, with the content that was loaded (another program
  // saved it, wrote it, moved, replaced or removed it). Expected() becomes
  // what the name leads to now, for a save over it that the user agrees to.
  bool Changed();

  const FileIdentity& Loaded() const { return loaded_; }
  // What a save must find at the name: what was loaded, or after Changed
  // what the user was asked to overwrite.
  const FileIdentity& Expected() const { return expected_; }

  // The copy that Load found, once: empty after the first call, or when
  // there was none.
  std::string TakeEarlierCopy();

  // The -unsaved- file that the cards went to when the save failed.
  void KeptUnsavedIn(std::string name) { unsaved_kept_ = std::move(name); }
  const std::string& UnsavedKept() const { return unsaved_kept_; }

 private:
  std::string name_;
  SharedCardFileLock lock_;
  std::unique_ptr<NameFollower> follower_;
  FileIdentity loaded_;
  FileIdentity expected_;
  std::string earlier_copy_;
  std::string unsaved_kept_;
};

}  // namespace vellix
