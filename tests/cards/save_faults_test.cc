// Every system call of a save failed in turn, and the process ended at each
// of them: the name holds the old or the new cards whole, or the message
// names a kept copy that holds the old ones whole. And the order of the
// calls that a crash would test: the new cards on the disk before the
// rename, the folder after it; the kept copy on the disk before the card
// file's first byte changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cards/card_file.h"
#include "files/file_replacement.h"
#include "tests/support/card_bytes.h"
#include "tests/support/fault_calls.h"
#include "tests/support/fault_table.h"
#include "tests/support/file_bytes.h"

namespace vellix {
namespace {

namespace fs = std::filesystem;
using test_support::Call;
using test_support::FaultCalls;
using test_support::ReadAll;
using testing::NumberedCards;

enum class Way { kRename, kInPlace };

class SaveFaultsTest : public ::testing::TestWithParam<Way> {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vellix-save-faults-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    path = (dir / "cards.crd").string();
    old_bytes = NumberedCards(3000, "A");
    // Where the copies go once the folder takes none: the test's own.
    state = dir.string() + "-state";
    fs::remove_all(state);
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
  }
  void TearDown() override {
    fs::remove_all(dir);
    fs::remove_all(state);
    ::unsetenv("XDG_STATE_HOME");
  }

  // The card file as it was, and for the in-place way a second link.
  void Place() {
    fs::remove(dir / "other.crd");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << old_bytes;
    // An attribute to carry over, so that its calls are in the table too.
    (void)::setxattr(path.c_str(), "user.team", "blue", 4, 0);
    if (GetParam() == Way::kInPlace) fs::create_hard_link(path, dir / "other.crd");
  }

  // Loads, changes and saves: the load before the calls count, and the
  // save's outcome as one of the reports below.
  test_support::FaultOperation LoadChangeSave() {
    return {[this] {
              loaded = CardFile();
              const std::string error(ReadCardFile(path, loaded));
              if (!error.empty()) return "the load: " + error;
              loaded.cards->Delete();
              loaded.cards->Insert();
              return std::string();
            },
            [this] {
              const SaveOutcome outcome =
                  WriteCardFile(path, *loaded.form, *loaded.cards, loaded.identity);
              if (outcome.message.empty()) return std::string(kSaved);
              if (outcome.unflushed) return std::string(kUnflushed);
              if (!outcome.kept_copy.empty()) return kKeptIn + outcome.kept_copy;
              return std::string(kFailed);
            }};
  }
  // Saved; failed with the new cards in place but not flushed; failed
  // naming a copy; failed with the old cards whole.
  static constexpr const char* kSaved = "saved";
  static constexpr const char* kUnflushed = "unflushed";
  static constexpr const char* kKeptIn = "kept in ";
  static constexpr const char* kFailed = "failed";

  std::vector<std::string> Leftovers() const {
    return test_support::FilesBut({dir, fs::path(state) / "vellix"}, {"cards.crd", "other.crd"});
  }

  fs::path dir;
  std::string state;
  std::string path;
  std::string old_bytes;
  // What the child loaded before the save.
  CardFile loaded;
};

TEST_P(SaveFaultsTest, EveryCallFailedOrEndedLeavesOldOrNewWhole) {
  // The new cards, and the calls of a save that succeeds.
  const test_support::FaultOperation save = LoadChangeSave();
  Place();
  const test_support::ChildRun clean = test_support::RunInChild(save);
  ASSERT_EQ(clean.report, kSaved);
  const std::string new_bytes = ReadAll(path);
  ASSERT_NE(new_bytes, old_bytes);

  const auto check = [&](const test_support::FaultRow& row, const test_support::ChildRun& run) {
    const std::string what = row.Name();
    const std::string now = ReadAll(path);
    // A flush or a mode that failed is never a success.
    if (row.Failed() && (row.kind == Call::fsync || row.kind == Call::fchmod)) {
      EXPECT_FALSE(run.report == kSaved && !run.copy_moved_on) << what << ": reported as success";
    }
    if (run.Ended()) {
      ASSERT_TRUE(test_support::OldOrNewWholeOrKept(path, old_bytes, new_bytes)) << what;
    } else if (run.report == kSaved || run.report == kUnflushed) {
      // A fault that the save could pass (a failed close, a lock, one
      // where the copy went to the next place), or the folder's flush after
      // the rename, which is reported.
      EXPECT_TRUE(now == new_bytes) << what;
    } else if (run.report.rfind(kKeptIn, 0) == 0) {
      const std::string copy = run.report.substr(std::strlen(kKeptIn));
      EXPECT_TRUE(ReadAll(copy) == old_bytes) << what << ": the named copy";
      fs::remove(copy);
    } else {
      ASSERT_EQ(run.report, kFailed) << what;
      EXPECT_TRUE(now == old_bytes) << what << ": a failure left the file changed";
    }
    if (GetParam() == Way::kInPlace) {
      EXPECT_TRUE(ReadAll((dir / "other.crd").string()) == now) << what << ": the second link";
    }
    // What a killed save leaves is for the next save to clear, and a
    // removal that failed leaves its file; anything else left is a fault.
    if (!run.Ended() && row.kind != Call::unlink) {
      EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << what;
    }
    for (const std::string& name : Leftovers()) fs::remove(name);
  };
  const test_support::TableRun table = test_support::RunEveryRow(
      save, clean, test_support::FailedOrEnded(), [&] { Place(); }, check);
  EXPECT_GT(table.rows, 100);
}

INSTANTIATE_TEST_SUITE_P(Ways, SaveFaultsTest, ::testing::Values(Way::kRename, Way::kInPlace),
                         [](const auto& param_info) {
                           return param_info.param == Way::kRename ? "ByRename" : "InPlace";
                         });

// A full disk (or any failure) where the copy of an in-place save is made
// beside the file sends it to the state folder, made with its parents for
// the user alone, and then to /var/tmp.
// The way in place alone.
class InPlaceFaultsTest : public SaveFaultsTest {};
INSTANTIATE_TEST_SUITE_P(Ways, InPlaceFaultsTest, ::testing::Values(Way::kInPlace),
                         [](const auto&) { return "InPlace"; });

TEST_P(InPlaceFaultsTest, EveryPlaceIsTriedForTheCopy) {
  const std::string deep = state + "/a/b";
  ::setenv("XDG_STATE_HOME", deep.c_str(), 1);
  struct Case {
    const char* name;
    Call kind;
    // Where the copy is made in the end.
    std::string place;
    // The state folder cannot be made: a file stands in its way.
    bool blocked;
  };
  const Case cases[] = {
      {"the copy's write beside", Call::pwrite, deep + "/vellix", false},
      {"the copy's flush beside", Call::fsync, deep + "/vellix", false},
      {"the copy's name beside", Call::rename_exclusive, deep + "/vellix", false},
      {"beside, and no state folder", Call::make_unique, "/var/tmp", true},
  };
  for (const Case& c : cases) {
    Place();
    fs::remove_all(state);
    if (c.blocked) std::ofstream(state) << "in the way";
    CardFile file;
    ASSERT_EQ(ReadCardFile(path, file), "");
    file.cards->Delete();
    FaultCalls calls;
    calls.At(c.kind, 1, FaultCalls::Action::kFail, ENOSPC);
    const SaveOutcome outcome = WriteCardFile(path, *file.form, *file.cards, file.identity);
    std::string made;
    for (const auto& call : calls.log) {
      if (call.kind == Call::make_unique && call.what.find(".vellix-copying-") != std::string::npos)
        made = call.what.substr(0, call.what.rfind('/'));
    }
    EXPECT_EQ(outcome.message, "") << c.name;
    EXPECT_EQ(made, c.place) << c.name;
    EXPECT_EQ(ReadAll((dir / "other.crd").string()), ReadAll(path)) << c.name;
    if (!c.blocked) {
      for (const std::string& folder : {state + "/a", deep, deep + "/vellix"}) {
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
        EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
      }
    }
    if (c.blocked) fs::remove(state);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << c.name;
  }
}

// The check before a save sees a change by another program that keeps the
// file's size and modification time (rewritten in place, the time set back).
TEST_P(SaveFaultsTest, AChangeThatKeepsSizeAndTimeIsFound) {
  Place();
  CardFile file;
  ASSERT_EQ(ReadCardFile(path, file), "");
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  {
    std::fstream other(path, std::ios::binary | std::ios::in | std::ios::out);
    other.seekp(-3, std::ios::end);
    other << "xyz";
  }
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  const std::string changed = ReadAll(path);
  ASSERT_NE(changed, old_bytes);
  file.cards->Delete();
  const SaveOutcome outcome = WriteCardFile(path, *file.form, *file.cards, file.identity);
  EXPECT_TRUE(outcome.changed);
  EXPECT_EQ(outcome.message, kFileChanged);
  EXPECT_TRUE(ReadAll(path) == changed) << "the other program's change was written over";
}

// The position in the log of the first call of `kind` after `from` whose
// file passes `about`; the log's size when there is none.
template <typename About>
std::size_t Find(const std::vector<test_support::LoggedCall>& log, Call kind, About about,
                 std::size_t from = 0) {
  for (std::size_t i = from; i < log.size(); ++i) {
    if (log[i].kind == kind && about(log[i].what)) return i;
  }
  return log.size();
}

TEST_P(SaveFaultsTest, CallsComeInTheOrderThatSurvivesACrash) {
  Place();
  FaultCalls calls;
  const test_support::FaultOperation save = LoadChangeSave();
  ASSERT_EQ(save.prepare(), "");
  calls.Reset();
  ASSERT_EQ(save.run(), kSaved);
  const auto& log = calls.log;
  const auto holds = [](const char* part) {
    return [part](const std::string& what) { return what.find(part) != std::string::npos; };
  };
  const std::string folder = dir.string();
  const auto is_folder = [&](const std::string& what) { return what == folder; };
  const auto is_card_file = [&](const std::string& what) { return what == path; };
  const auto any = [](const std::string&) { return true; };
  if (GetParam() == Way::kRename) {
    const std::size_t flushed = Find(log, Call::fsync, holds(".vellix-saving-"));
    const std::size_t moded = Find(log, Call::fchmod, holds(".vellix-saving-"));
    const std::size_t renamed = Find(log, Call::rename, any);
    const std::size_t folder_flushed = Find(log, Call::fsync, is_folder, renamed);
    ASSERT_LT(renamed, log.size());
    EXPECT_LT(flushed, renamed) << "the new cards on the disk before the rename";
    EXPECT_LT(moded, renamed) << "the mode set before the rename";
    EXPECT_LT(folder_flushed, log.size()) << "the rename on the disk";
  } else {
    const std::size_t copy_flushed = Find(log, Call::fsync, holds(".vellix-copying-"));
    const std::size_t named = Find(log, Call::rename_exclusive, holds(".vellix-old-"));
    const std::size_t folder_flushed = Find(log, Call::fsync, is_folder, named);
    const std::size_t written =
        std::min(Find(log, Call::pwrite, is_card_file), Find(log, Call::ftruncate, is_card_file));
    ASSERT_LT(written, log.size());
    EXPECT_LT(copy_flushed, named) << "the copy whole on the disk before it has its name";
    EXPECT_LT(named, written) << "the copy named before the file changes";
    EXPECT_LT(folder_flushed, written) << "the copy's name on the disk before the file changes";
  }
}

// A load that starts while a save in place overwrites the file (slowed down
// in the middle) waits for it and reads the new cards whole, never a mixture.
TEST(SaveInPlaceTest, ALoadWaitsForTheOverwrite) {
  const fs::path dir =
      fs::temp_directory_path() / ("vellix-load-wait-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string path = (dir / "cards.crd").string();
  const std::string old_bytes = NumberedCards(6000, "A");
  std::ofstream(path, std::ios::binary) << old_bytes;
  fs::create_hard_link(path, dir / "other.crd");

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FaultCalls calls;
    CardFile file;
    if (!ReadCardFile(path, file).empty()) ::_exit(1);
    for (int i = 0; i < 100; ++i) file.cards->Insert();
    calls.At(Call::pwrite, 2, FaultCalls::Action::kSlow, 0, 500, path);
    ::_exit(WriteCardFile(path, *file.form, *file.cards, file.identity).message.empty() ? 0 : 1);
  }
  // The overwrite has begun once the first block differs.
  for (;;) {
    const std::string now = ReadAll(path);
    if (now.compare(0, 4096, old_bytes, 0, 4096) != 0) break;
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the save ended before it was seen";
  }
  CardFile loaded;
  ASSERT_EQ(ReadCardFile(path, loaded), "");
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(loaded.cards->Count, 6100) << "the load read a mixture";
  const int fd = ::open(path.c_str(), O_RDONLY);
  EXPECT_TRUE(StillTheSame(loaded.identity, fd)) << "the bytes loaded are not the file's";
  ::close(fd);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vellix

namespace vellix {
namespace {

bool Renamed(const std::vector<test_support::LoggedCall>& log, const std::string& path) {
  for (const auto& call : log) {
    if (call.kind == Call::rename && call.what.size() > path.size() &&
        call.what.compare(call.what.size() - path.size() - 1, std::string::npos, " " + path) == 0)
      return true;
  }
  return false;
}

bool WrittenInPlace(const std::vector<test_support::LoggedCall>& log, const std::string& path) {
  for (const auto& call : log) {
    if (call.kind == Call::pwrite && call.what == path) return true;
  }
  return false;
}

// What a file system answers that keeps no owners or modes (FAT: fchown
// and fchmod ENOSYS, no extended attributes, no cut to the same length) is
// no reason to fail a save, nor to leave the rename; another user's file
// (EPERM from fchown) or an attribute that cannot be set is written in place,
// so that it keeps them.
// The way by rename alone.
class ByRenameFaultsTest : public SaveFaultsTest {};
INSTANTIATE_TEST_SUITE_P(Ways, ByRenameFaultsTest, ::testing::Values(Way::kRename),
                         [](const auto&) { return "ByRename"; });

TEST_P(ByRenameFaultsTest, FileSystemsWithoutOwnersKeepTheRenameOthersFilesAreWrittenInPlace) {
  const struct {
    Call kind;
    int error;
    bool in_place;
  } cases[] = {
      {Call::fchown, ENOSYS, false},         {Call::fchown, EOPNOTSUPP, false},
      {Call::fchmod, ENOSYS, false},         {Call::fchmod, EOPNOTSUPP, false},
      {Call::flistxattr, EOPNOTSUPP, false}, {Call::ftruncate, EPERM, false},
      {Call::fchown, EPERM, true},           {Call::fsetxattr, EPERM, true},
      {Call::fremovexattr, EPERM, true},
  };
  for (const auto& c : cases) {
    const std::string what =
        std::string(test_support::CallName(c.kind)) + " " + std::strerror(c.error);
    Place();
    // An attribute on the card file, and one that the new file has and the
    // card file lacks, so that both are carried over.
    char team[8] = {};
    if (::getxattr(path.c_str(), "user.team", team, sizeof team) != 4) {
      GTEST_SKIP() << "the temporary folder keeps no user attributes: " << std::strerror(errno);
    }
    CardFile file;
    ASSERT_EQ(ReadCardFile(path, file), "");
    file.cards->Delete();
    FaultCalls calls;
    // The first call of the kind fails, as on such a file system (where
    // the call is made once a save).
    calls.At(c.kind, 1, FaultCalls::Action::kFail, c.error);
    if (c.kind == Call::fremovexattr) {
      // The new file has an attribute of its own that must be taken off.
      calls.Before(Call::fchown, 1, [&] {
        for (const auto& entry : fs::directory_iterator(dir)) {
          if (entry.path().filename().string().find(".vellix-saving-") != std::string::npos)
            ::setxattr(entry.path().c_str(), "user.extra", "x", 1, 0);
        }
      });
    }
    const SaveOutcome outcome = WriteCardFile(path, *file.form, *file.cards, file.identity);
    EXPECT_EQ(outcome.message, "") << what;
    EXPECT_EQ(Renamed(calls.log, path), !c.in_place) << what;
    EXPECT_EQ(WrittenInPlace(calls.log, path), c.in_place) << what;
    // Where no attributes can be listed, none are there to keep.
    if (c.kind != Call::flistxattr) {
      char value[8] = {};
      EXPECT_EQ(::getxattr(path.c_str(), "user.team", value, sizeof value), 4) << what;
      EXPECT_EQ(std::string(value), "blue") << what;
      EXPECT_EQ(::getxattr(path.c_str(), "user.extra", value, sizeof value), -1) << what;
    }
    EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << what;
  }
}

}  // namespace
}  // namespace vellix
