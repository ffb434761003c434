// The byte-range locks that programs sharing a card file take on it. They
// are open-file-description locks: they belong to one open of the file, so
// that two opens in one process exclude each other as two processes do, and
// the kernel drops them when the last descriptor of that open closes,
// however the process ends. On a network file system byte-range locks are
// what every client sees (where flock is emulated by them, a flock would
// meet these ranges), so that both ranges lie past any card file's bytes.
//
// Anyone who may read a file may hold a shared lock on it, so that no wait
// may be endless or silent: a wait that lasts half a second says once on
// standard error whom it waits for, gives up at the deadline of the
// process's WaitRules, and where the rules say so a termination signal ends
// it at once. The wait sleeps in the kernel (a blocking lock request, woken
// by a timer only for the notice, the deadline and, once a second, for a
// signal that came just before the request).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vellix::file_locks {

// Held shared by a browser for as long as it has the file open, and
// exclusively by a vellixtool command that changes the file.
inline constexpr off_t kOpenRange = 0x7FFFFF00;
// Held shared while the file's bytes are read, exclusively while a save
// checks the file and writes or replaces it.
inline constexpr off_t kDataRange = 0x7FFFFF01;

enum class Result {
  kHeld,
  kBusy,         // another open holds a conflicting lock (only without waiting)
  kUnsupported,  // the file system takes no such lock, or none is left
  kGivenUp,      // the wait reached the deadline or was ended by a signal
};

// How this process waits for another's lock.
struct WaitRules {
  // The program that says it waits: "vellix: waiting for …".
  std::string program = "vellix";
  // A wait gives up here; none waits longer. Without one a wait lasts as
  // long as the holder holds.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // SIGINT, SIGTERM and SIGHUP, where the program has handlers for them,
  // end a wait at once (their handlers still run).
  bool signals_end_wait = true;
};
void SetWaitRules(const WaitRules& rules);
const WaitRules& CurrentWaitRules();
// The signal that ended the last wait, 0 when none did.
int SignalThatEndedWait();

// Locks the one byte at `range` on `fd`, shared or exclusive. With `wait`
// it waits for conflicting holders as the wait rules say; `name` is the
// file as the notice names it.
Result Lock(int fd, off_t range, bool exclusive, bool wait, const std::string& name = {});
void Unlock(int fd, off_t range);

// A process holding a lock over `range` of a file, as /proc/PID/fdinfo
// shows it: an open-file-description lock names no process of its own, and
// /proc/locks shows it with none. Only the processes whose descriptors this
// user may see (their own, or all for root) can be found.
struct Holder {
  long pid = 0;
  std::string program;  // its command name, "vellix" for a browser
  std::string user;     // the name of its owner, else the number
  bool exclusive = false;
};

// The holders of locks over `range` on the file (device, inode); empty when
// none can be seen.
std::vector<Holder> Holders(dev_t device, ino_t inode, off_t range);

// True for the programs of this system.
bool IsVellixProgram(const Holder& holder);

// The words of a message for the holders: "vellixtool (process N)" for one
// of this system's programs (preferred where there are several), else
// "process N (user NAME)", or "a process of another user" when none can be
// seen.
std::string Describe(const std::vector<Holder>& holders);

// The line of a wait that has lasted: "PROGRAM: waiting for vellixtool
// (process N) to finish writing FILE", or for another process "… to let go
// of FILE".
std::string WaitingLine(const std::string& program, const std::vector<Holder>& holders,
                        const std::string& file_name);

}  // namespace vellix::file_locks
