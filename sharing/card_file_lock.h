// Advisory locks on a card file, so that vellixtool never replaces a card
// file that a browser has open and two writers never meet: the browser
// holds the open range (files/file_locks.h) shared from loading to its end,
// a writing command takes it exclusively or gives up. The locks belong to an
// open descriptor of the file, which the kernel releases when the process
// ends, however it ends, so that no stale lock can outlive its holder. Where
// the file system takes no such lock it is skipped and the programs go on as
// without it; the check before each save still protects.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "files/file_locks.h"

namespace vellix {

// The browser's lock on its card file, kept to the end of the process.
class SharedCardFileLock {
 public:
  // Takes the lock, waiting while a writer holds the file (a write is
  // short). Holds nothing when the file cannot be opened (loading then
  // reports it) or the file system takes no lock.
  explicit SharedCardFileLock(const std::string& file_name);
  ~SharedCardFileLock();
  SharedCardFileLock(const SharedCardFileLock&) = delete;
  SharedCardFileLock& operator=(const SharedCardFileLock&) = delete;

  // When another program's save has put a new file under the name, takes
  // the lock on that one and lets the old go, without waiting: true when
  // the lock is on the file at the name now (or there is none to take).
  bool Follow();

 private:
  std::string file_name_;
  int descriptor_ = -1;
};

enum class LockOutcome {
  kHeld,     // exclusive, to the end of the process
  kBusy,     // another process holds a lock on the file
  kSkipped,  // no such file, or no such lock on its file system
};

struct ExclusiveLock {
  // kHeld: the file locked; kBusy: who has it.
  dev_t device = 0;
  ino_t inode = 0;
  // kBusy: the processes that hold the lock, as far as they can be seen.
  std::vector<file_locks::Holder> holders;
};

// Takes the exclusive lock without waiting and keeps it to the end of the
// process.
LockOutcome TryExclusiveLock(const std::string& file_name, ExclusiveLock& lock);

// Why a writer may not have the file (kBusy), from who holds it: "FILE is
// open in vellix (process N); close it first", or "FILE is being changed
// by vellixtool (process N)", or, held by another program, "FILE is locked
// by process N (user NAME)" or "... by a process of another user" where the
// holder cannot be seen.
std::string HeldByLine(const std::string& file_name,
                       const std::vector<file_locks::Holder>& holders);

// Keeps a SharedCardFileLock on the file at the name for as long as it
// lives: a watch on the file's folder moves the lock to the new file that
// another program's save puts under the name. The watch only says that
// something happened in the folder; the owner of the descriptor calls
// NameMayHaveMoved when it is readable (the browser, in its wait for keys).
class NameFollower {
 public:
  // Where the folder cannot be watched, Descriptor() is -1 and nothing is
  // followed; the check before each save still protects.
  NameFollower(SharedCardFileLock& lock, const std::string& file_name);
  ~NameFollower();
  NameFollower(const NameFollower&) = delete;
  NameFollower& operator=(const NameFollower&) = delete;

  int Descriptor() const { return fd_; }
  // Takes the events in and moves the lock where the name leads now.
  void NameMayHaveMoved();

 private:
  SharedCardFileLock& lock_;
  int fd_ = -1;
};

}  // namespace vellix
