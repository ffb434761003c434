#include "files/file_replacement.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "files/system_calls.h"
#include "tests/support/temp_dir.h"

namespace vellix {
namespace {

using streams_test::ReadWhole;
using streams_test::TempDir;
using streams_test::WriteWhole;

// What runs at the next lock call, once: the test's hook into the moment
// between a saver's open of the file at the name and its lock on it.
std::function<void()>& AtNextLock() {
  static std::function<void()> hook;
  return hook;
}

int LockAfterTheHook(int fd, int command, struct flock* lock) {
  if (AtNextLock()) {
    const std::function<void()> hook = std::move(AtNextLock());
    AtNextLock() = nullptr;
    hook();
  }
  return system_calls::Plain().lock(fd, command, lock);
}

// The new contents written to the replacement's stream, as a caller's
// stream does, then Finish.
FileReplacement::Outcome WriteAndFinish(FileReplacement& replacement,
                                        const std::vector<uint8_t>& bytes) {
  const int fd = ::open(replacement.StreamName().c_str(), O_WRONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  const FileReplacement::Outcome outcome = replacement.Finish(static_cast<int16_t>(fd));
  ::close(fd);
  return outcome;
}

// Two savers of one loaded file: the second opened the old file at the name
// and waits for its lock while the first puts its new file there. Its check
// must judge the file the name leads to now, and find the change.
TEST(FileReplacementTest, ASaverThatWaitedForTheLockJudgesTheFileAtTheNameNow) {
  TempDir dir;
  const std::string name = dir.File("cards.crd");
  ASSERT_TRUE(WriteWhole(name, {'o', 'l', 'd'}));
  struct stat loaded {};
  ASSERT_EQ(::stat(name.c_str(), &loaded), 0);
  const auto unchanged = [&loaded](int fd) {
    struct stat now {};
    return fd >= 0 && ::fstat(fd, &now) == 0 && now.st_ino == loaded.st_ino &&
           now.st_dev == loaded.st_dev;
  };

  FileReplacement first(name);
  FileReplacement second(name);
  ASSERT_TRUE(first.Ready());
  ASSERT_TRUE(second.Ready());
  first.SetGuard(unchanged);
  second.SetGuard(unchanged);

  FileReplacement::Outcome first_outcome = FileReplacement::Outcome::kWriteFailed;
  // The first lock call of the second saver is on the file it opened for
  // its check: the first saver does all of its save right then.
  AtNextLock() = [&] { first_outcome = WriteAndFinish(first, {'f', 'i', 'r', 's', 't'}); };
  system_calls::Calls().lock = LockAfterTheHook;
  const FileReplacement::Outcome second_outcome = WriteAndFinish(second, {'s', 'e', 'c'});
  system_calls::Calls() = system_calls::Plain();

  EXPECT_EQ(first_outcome, FileReplacement::Outcome::kReplaced);
  EXPECT_EQ(second_outcome, FileReplacement::Outcome::kChanged);
  EXPECT_EQ(ReadWhole(name), (std::vector<uint8_t>{'f', 'i', 'r', 's', 't'}));
}

}  // namespace
}  // namespace vellix
