// A wait for a lock that another process holds: it gives up at the deadline,
// says once whom it waits for, ends at a signal that the program handles
// (whose handler still runs), and finds the holder of a lock that covers the
// range without starting at it.
#include "files/file_locks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/fault_calls.h"
#include "tests/support/temp_dir.h"

namespace vellix {
namespace {

using Clock = std::chrono::steady_clock;

// A child that holds a shared lock on `length` bytes from `start` of the
// file (0: to its end) until it is killed.
class OtherHolder {
 public:
  OtherHolder(const std::string& path, off_t start, off_t length) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(path.c_str(), O_RDONLY);
      struct flock lock {};
      lock.l_type = F_RDLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = start;
      lock.l_len = length;
      const char held = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 'y' : 'n';
      [[maybe_unused]] const ssize_t ignored = ::write(ready[1], &held, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char held = 'n';
    held_ = ::read(ready[0], &held, 1) == 1 && held == 'y';
    ::close(ready[0]);
  }
  ~OtherHolder() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  OtherHolder(const OtherHolder&) = delete;
  OtherHolder& operator=(const OtherHolder&) = delete;

  bool held() const { return held_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

// Standard error taken into a file for the time of a test.
class CapturedStandardError {
 public:
  explicit CapturedStandardError(const std::string& path) : path_(path) {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~CapturedStandardError() { Restore(); }
  CapturedStandardError(const CapturedStandardError&) = delete;
  CapturedStandardError& operator=(const CapturedStandardError&) = delete;

  std::string Text() {
    Restore();
    const std::vector<uint8_t> bytes = streams_test::ReadWhole(path_);
    return {bytes.begin(), bytes.end()};
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  std::string path_;
  int saved_ = -1;
};

std::string UserName() {
  const struct passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr ? entry->pw_name : std::to_string(::geteuid());
}

class FileLocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    path = dir.File("cards.crd");
    ASSERT_TRUE(streams_test::WriteWhole(path, streams_test::Pattern(100)));
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
  }
  void TearDown() override {
    if (fd >= 0) ::close(fd);
    file_locks::SetWaitRules({});
  }

  streams_test::TempDir dir;
  std::string path;
  int fd = -1;
};

TEST_F(FileLocksTest, AWaitSaysWhomItWaitsForOnceAndGivesUpAtTheDeadline) {
  // A lock on the whole file covers the data range too.
  const OtherHolder holder(path, 0, 0);
  ASSERT_TRUE(holder.held());
  file_locks::WaitRules rules;
  rules.program = "vellixtool";
  rules.deadline = Clock::now() + std::chrono::milliseconds(1200);
  file_locks::SetWaitRules(rules);
  CapturedStandardError errors(dir.File("errors"));
  EXPECT_EQ(file_locks::Lock(fd, file_locks::kDataRange, true, true, "cards.crd"),
            file_locks::Result::kGivenUp);
  EXPECT_EQ(errors.Text(), "vellixtool: waiting for process " + std::to_string(holder.pid()) +
                               " (user " + UserName() + ") to let go of cards.crd\n");
  EXPECT_EQ(file_locks::SignalThatEndedWait(), 0);
}

volatile sig_atomic_t g_handled = 0;

TEST_F(FileLocksTest, AHandledSignalEndsTheWaitAndItsHandlerStillRuns) {
  const OtherHolder holder(path, file_locks::kDataRange, 1);
  ASSERT_TRUE(holder.held());
  // As the browser's handlers are: restarting the calls they break.
  struct sigaction handler {};
  handler.sa_handler = [](int) { g_handled = 1; };
  handler.sa_flags = SA_RESTART;
  sigemptyset(&handler.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGTERM, &handler, &before), 0);
  g_handled = 0;
  const pid_t self = ::getpid();
  const pid_t signaller = ::fork();
  if (signaller == 0) {
    ::usleep(200 * 1000);
    ::kill(self, SIGTERM);
    ::_exit(0);
  }
  CapturedStandardError errors(dir.File("errors"));
  // No deadline: only the signal ends this wait.
  EXPECT_EQ(file_locks::Lock(fd, file_locks::kDataRange, true, true, "cards.crd"),
            file_locks::Result::kGivenUp);
  ::waitpid(signaller, nullptr, 0);
  EXPECT_EQ(file_locks::SignalThatEndedWait(), SIGTERM);
  EXPECT_EQ(g_handled, 1);
  // Ended before the half second of the notice.
  EXPECT_EQ(errors.Text(), "");
  struct sigaction after {};
  ::sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_flags & SA_RESTART, SA_RESTART) << "the program's handler is given back";
  ::sigaction(SIGTERM, &before, nullptr);
}

// Every look into /proc goes through the table of system calls, so that a
// process list that cannot be read leaves the holder unseen, as another
// user's is.
TEST_F(FileLocksTest, TheHoldersAreFoundThroughTheTableOfCalls) {
  const OtherHolder holder(path, file_locks::kOpenRange, 1);
  ASSERT_TRUE(holder.held());
  struct stat info {};
  ASSERT_EQ(::fstat(fd, &info), 0);
  test_support::FaultCalls calls;
  const std::vector<file_locks::Holder> found =
      file_locks::Holders(info.st_dev, info.st_ino, file_locks::kOpenRange);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].pid, holder.pid());
  EXPECT_FALSE(found[0].exclusive);
  const std::string comm = "/proc/" + std::to_string(holder.pid()) + "/comm";
  bool read_comm = false;
  for (const test_support::LoggedCall& call : calls.log) {
    read_comm = read_comm || (call.kind == test_support::Call::open && call.what == comm);
  }
  EXPECT_TRUE(read_comm);
  calls.At(test_support::Call::list, 1, test_support::FaultCalls::Action::kFail, EACCES);
  EXPECT_TRUE(file_locks::Holders(info.st_dev, info.st_ino, file_locks::kOpenRange).empty());
  // Nothing is held over the data range.
  EXPECT_TRUE(file_locks::Holders(info.st_dev, info.st_ino, file_locks::kDataRange).empty());
}

TEST_F(FileLocksTest, TheHoldersOfAProgramOfThisSystemAreNamedByIt) {
  std::vector<file_locks::Holder> holders = {{41, "python3", "ann", false},
                                             {42, "vellixtool", "bob", true}};
  EXPECT_EQ(file_locks::WaitingLine("vellix", holders, "c.crd"),
            "vellix: waiting for vellixtool (process 42) to finish writing c.crd");
  holders.pop_back();
  EXPECT_EQ(file_locks::WaitingLine("vellix", holders, "c\n.crd"),
            "vellix: waiting for process 41 (user ann) to let go of c?.crd");
  EXPECT_EQ(file_locks::WaitingLine("vellix", {}, "c.crd"),
            "vellix: waiting for a process of another user to let go of c.crd");
}

}  // namespace
}  // namespace vellix
