/*
 * Takes and releases one-byte locks on open files with Linux OFD requests. Lock tries once without
 * blocking, then blocks in the kernel while a WaitSignals object lets a timer and the program's
 * termination signals break the request. After each break the loop looks for a signal, the
 * deadline and the time for its one notice. For that notice Holders searches /proc for the
 * processes in the way, and Describe and WaitingLine put them into words. The wait rules and the
 * saved signal handlers are shared by the whole process.
 */
#include "files/file_locks.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "files/error_line.h"
#include "files/system_calls.h"

namespace vellix::file_locks {
namespace {

using Clock = std::chrono::steady_clock;
using system_calls::Calls;

constexpr auto kNoticeAfter = std::chrono::milliseconds(500);
// A signal that comes after the last look and before the request would
// otherwise be seen only when the holder lets go.
constexpr auto kSignalLookEvery = std::chrono::seconds(1);

WaitRules& Rules() {
  static WaitRules rules;
  return rules;
}

// Zeroed first, because the kernel refuses an OFD request whose l_pid is not 0. The byte at offset
// `range` need not exist in the file.
struct flock Range(off_t range, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = range;
  lock.l_len = 1;
  return lock;
}

// The signals that end a wait, and what they did before it.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Global because the signal handler can reach them only this way, so only one WaitSignals may live
// at a time: a second would save OnEndingSignal itself as the former handler, which would then
// call itself without end.
struct sigaction g_before_wait[std::size(kEndingSignals)];
bool g_taken_over[std::size(kEndingSignals)];
volatile sig_atomic_t g_ending_signal = 0;

// Empty, but it has to be a real handler: an ignored SIGALRM would not interrupt the lock request.
void OnTimer(int) {}

// Notes the signal for Lock's loop, then passes it on to the program's own handler. The plain call
// of sa_handler relies on the constructor, which takes over no signal that was ignored or left at
// its default.
void OnEndingSignal(int signal_number, siginfo_t* info, void* context) {
  g_ending_signal = signal_number;
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (kEndingSignals[i] != signal_number) continue;
    const struct sigaction& before = g_before_wait[i];
    if ((before.sa_flags & SA_SIGINFO) != 0) {
      before.sa_sigaction(signal_number, info, context);
    } else {
      before.sa_handler(signal_number);
    }
  }
}

// For the time of one wait: a timer signal that breaks the blocking request,
// and the program's termination signals breaking it too (their own
// handlers restart it).
class WaitSignals {
 public:
  explicit WaitSignals(bool signals_end_wait) {
    struct sigaction timer {};
    timer.sa_handler = &OnTimer;
    sigemptyset(&timer.sa_mask);
    sigaction(SIGALRM, &timer, &timer_before_);
    getitimer(ITIMER_REAL, &interval_before_);
    g_ending_signal = 0;
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      g_taken_over[i] = false;
      if (!signals_end_wait) continue;
      struct sigaction now {};
      sigaction(kEndingSignals[i], nullptr, &now);
      const bool handled = (now.sa_flags & SA_SIGINFO) != 0 ||
                           (now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN);
      if (!handled) continue;
      // Saved before the new handler goes in, since that handler may run at once and reads this
      // slot.
      g_before_wait[i] = now;
      struct sigaction ours = now;
      ours.sa_sigaction = &OnEndingSignal;
      ours.sa_flags = (now.sa_flags & ~SA_RESTART) | SA_SIGINFO;
      sigaction(kEndingSignals[i], &ours, nullptr);
      g_taken_over[i] = true;
    }
  }
  ~WaitSignals() {
    // The timer must stop before the old SIGALRM action returns; a late ring under the default
    // action would end the process.
    Quiet();
    sigaction(SIGALRM, &timer_before_, nullptr);
    setitimer(ITIMER_REAL, &interval_before_, nullptr);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      if (g_taken_over[i]) sigaction(kEndingSignals[i], &g_before_wait[i], nullptr);
      g_taken_over[i] = false;
    }
  }
  WaitSignals(const WaitSignals&) = delete;
  WaitSignals& operator=(const WaitSignals&) = delete;

  static void Quiet() {
    struct itimerval off {};
    setitimer(ITIMER_REAL, &off, nullptr);
  }
  // The timer rings in `after`, and then every kSignalLookEvery.
  static void Ring(Clock::duration after) {
    // At least 1, because an all-zero it_value disarms the timer and the request could then block
    // with nothing to wake it. For example, 1500000 becomes 1 s and 500000 us.
    const auto micros = std::max<long long>(
        1, std::chrono::duration_cast<std::chrono::microseconds>(after).count());
    struct itimerval timer {};
    timer.it_value.tv_sec = static_cast<time_t>(micros / 1000000);
    timer.it_value.tv_usec = static_cast<suseconds_t>(micros % 1000000);
    // The repeat also covers a first ring that comes before the request has begun to block.
    timer.it_interval.tv_sec = static_cast<time_t>(kSignalLookEvery.count());
    setitimer(ITIMER_REAL, &timer, nullptr);
  }

 private:
  struct sigaction timer_before_ {};
  struct itimerval interval_before_ {};
};

// The whole of a small file of /proc; false when it cannot be read.
bool ReadSmall(const std::string& path, std::string& text) {
  text.clear();
  int fd;
  do {
    fd = Calls().open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  char block[4096];
  bool read_whole = true;
  for (;;) {
    const ssize_t got = Calls().read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) read_whole = false;
    if (got <= 0) break;
    text.append(block, static_cast<std::size_t>(got));
  }
  Calls().close(fd);
  return read_whole;
}

std::string UserOf(const std::string& process) {
  struct stat info {};
  if (Calls().stat(("/proc/" + process).c_str(), &info) != 0) return "?";
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  // An unknown user, or an entry too large for the buffer, falls through to the numeric id. The
  // name lies inside `buffer`, so it is returned as a copy.
  if (getpwuid_r(info.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(info.st_uid);
}

// True when a "lock:" line of fdinfo is a held lock over `range` of the
// file `wanted` ("fe:00:5678").
bool Covers(const std::string& line, const std::string& wanted, off_t range, bool& exclusive) {
  // "lock:\t1: OFDLCK  ADVISORY  READ  -1 fe:00:5678 START END"; a
  // request still waiting has "->" before its type.
  std::istringstream words(line.substr(5));
  std::string id, type, mode, access, owner, place, from, to;
  if (!(words >> id >> type >> mode >> access >> owner >> place >> from >> to)) return false;
  // For a waiting request `type` reads "->", so it is refused here.
  if ((type != "OFDLCK" && type != "POSIX") || place != wanted) return false;
  char* end = nullptr;
  // Both ends are inclusive. For range 5, "5 5" and "0 EOF" cover it, while "0 4" does not.
  const long long first = std::strtoll(from.c_str(), &end, 10);
  if (end == from.c_str() || first > range) return false;
  if (to != "EOF") {
    const long long last = std::strtoll(to.c_str(), &end, 10);
    if (end == to.c_str() || last < range) return false;
  }
  exclusive = access == "WRITE";
  return true;
}

}  // namespace

void SetWaitRules(const WaitRules& rules) {
  Rules() = rules;
}

const WaitRules& CurrentWaitRules() {
  return Rules();
}

int SignalThatEndedWait() {
  // Meaningful after kGivenUp, where 0 means that the deadline passed. The value stays until the
  // next wait begins; a Lock settled at its first try leaves it alone.
  return g_ending_signal;
}

Result Lock(int fd, off_t range, bool exclusive, bool wait, const std::string& name) {
  struct flock lock = Range(range, exclusive ? F_WRLCK : F_RDLCK);
  int rc;
  do {
    rc = Calls().lock(fd, F_OFD_SETLK, &lock);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return Result::kHeld;
  if (errno != EAGAIN && errno != EACCES) {
    // EINVAL, EOPNOTSUPP, ENOLCK: no such lock to be had here.
    return Result::kUnsupported;
  }
  if (!wait) return Result::kBusy;

  const WaitRules& rules = Rules();
  const Clock::time_point start = Clock::now();
  const WaitSignals signals(rules.signals_end_wait);
  bool told = false;
  for (;;) {
    if (!told && Clock::now() - start >= kNoticeAfter) {
      // The search in /proc reads many files; the timer waits meanwhile.
      WaitSignals::Quiet();
      struct stat info {};
      std::vector<Holder> holders;
      if (Calls().fstat(fd, &info) == 0) holders = Holders(info.st_dev, info.st_ino, range);
      WriteErrorLine(WaitingLine(rules.program, holders, name));
      told = true;
    }
    if (g_ending_signal != 0) return Result::kGivenUp;
    const Clock::time_point now = Clock::now();
    if (rules.deadline && now >= *rules.deadline) return Result::kGivenUp;
    // With a deadline 2 s after the start, the timer first rings at 500 ms for the notice and then
    // at 2 s, when the loop gives up. Without a deadline, it rings every second after the notice,
    // just to look for a signal.
    Clock::time_point next = told ? Clock::time_point::max() : start + kNoticeAfter;
    if (rules.deadline && *rules.deadline < next) next = *rules.deadline;
    WaitSignals::Ring(next == Clock::time_point::max() ? kSignalLookEvery : next - now);
    lock = Range(range, exclusive ? F_WRLCK : F_RDLCK);
    if (Calls().lock(fd, F_OFD_SETLKW, &lock) == 0) return Result::kHeld;
    if (errno != EINTR) return Result::kUnsupported;  // EDEADLK, ENOLCK
  }
}

void Unlock(int fd, off_t range) {
  struct flock lock = Range(range, F_UNLCK);
  (void)Calls().lock(fd, F_OFD_SETLK, &lock);
}

std::vector<Holder> Holders(dev_t device, ino_t inode, off_t range) {
  char wanted[64];
  // The form of the lock lines: device numbers in hex, inode in decimal, so major 254, minor 0 and
  // inode 5678 give "fe:00:5678".
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%lu", ::major(device), ::minor(device),
                static_cast<unsigned long>(inode));
  std::vector<Holder> holders;
  std::vector<std::string> processes;
  if (Calls().list("/proc", processes) != 0) return holders;
  const std::string self = std::to_string(::getpid());
  for (const std::string& pid : processes) {
    // Only all-digit names in /proc are processes. This process is passed over, so a lock it holds
    // through another open of the file is not reported.
    if (pid.empty() || pid == self || pid.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    const std::string fdinfo = "/proc/" + pid + "/fdinfo";
    std::vector<std::string> descriptors;
    if (Calls().list(fdinfo.c_str(), descriptors) != 0) continue;
    bool found = false;
    bool exclusive = false;
    std::string info;
    for (const std::string& fd : descriptors) {
      if (found || !ReadSmall(fdinfo + "/" + fd, info)) continue;
      std::istringstream lines(info);
      std::string line;
      while (!found && std::getline(lines, line)) {
        found = line.rfind("lock:", 0) == 0 && Covers(line, wanted, range, exclusive);
      }
    }
    if (!found) continue;
    Holder holder;
    holder.pid = std::strtol(pid.c_str(), nullptr, 10);
    if (ReadSmall("/proc/" + pid + "/comm", holder.program) && !holder.program.empty() &&
        holder.program.back() == '\n') {
      holder.program.pop_back();
    }
    holder.user = UserOf(pid);
    holder.exclusive = exclusive;
    holders.push_back(std::move(holder));
  }
  return holders;
}

bool IsVellixProgram(const Holder& holder) {
  // These are compared with the comm name, which the kernel cuts to 15 characters; a longer
  // program name added here would not match.
  return holder.program == "vellix" || holder.program == "vellixtool";
}

// A holder that passes IsVellixProgram is named first wherever it stands in the list, which agrees
// with WaitingLine's choice of "to finish writing" by the same test.
std::string Describe(const std::vector<Holder>& holders) {
  for (const Holder& holder : holders) {
    if (IsVellixProgram(holder)) {
      return holder.program + " (process " + std::to_string(holder.pid) + ")";
    }
  }
  // Holders skips processes whose fdinfo it cannot list, as is usual for those of another user,
  // hence this wording for an empty list.
  if (holders.empty()) return "a process of another user";
  return "process " + std::to_string(holders.front().pid) + " (user " +
         LineSafe(holders.front().user) + ")";
}

std::string WaitingLine(const std::string& program, const std::vector<Holder>& holders,
                        const std::string& file_name) {
  bool ours = false;
  for (const Holder& holder : holders) ours = ours || IsVellixProgram(holder);
  return program + ": waiting for " + Describe(holders) +
         (ours ? " to finish writing " : " to let go of ") + LineSafe(file_name);
}

}  // namespace vellix::file_locks
