// Every system call of each writing command (an import, and add, set,
// delete and reshape) failed in turn, and the process ended at each of them,
// for a card file saved by rename and one saved in place: the tool reports
// success with the new cards whole, or a failure in its own words with the
// old cards whole, or names a kept copy that holds them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "cards/card_file.h"
#include "files/file_replacement.h"
#include "tests/support/card_bytes.h"
#include "tests/support/fault_calls.h"
#include "tests/support/file_bytes.h"
#include "tool/commands.h"

namespace vellix {
namespace {

namespace fs = std::filesystem;
using test_support::Call;
using test_support::FaultCalls;
using test_support::ReadAll;
using test_support::WriteAll;

// Enough cards for a save of several blocks.
std::string NumberedCards(int count) {
  testing::CardBytes file;
  file.Signature().Window(2, 2, 79, 24, 40).String(2, 2, "Name", 39).EndFields().Cards(count, 40);
  for (int i = 0; i < count; ++i) file.StringValue("card " + std::to_string(i), 40);
  return file.str();
}

// The arguments of a command on the card file `file` in the folder `dir`
// (which holds in.csv and layout.json), each changing the cards.
std::vector<std::string> ArgumentsOf(const std::string& command, const std::string& file,
                                     const fs::path& dir) {
  if (command == "import") return {"import", file, (dir / "in.csv").string()};
  if (command == "add") return {"add", file, "Name=new one"};
  if (command == "set") return {"set", file, "--where", "#1-10", "Name=changed"};
  if (command == "delete") return {"delete", file, "--where", "Name~1"};
  return {"reshape", file, "--layout", (dir / "layout.json").string()};
}

// The vellixtool command as main runs it: the failure's message, or "" for
// success.
std::string RunCommand(std::vector<std::string> args) {
  CLI::App program("vellixtool");
  program.require_subcommand(1);
  int exit_status = tool::kExitSuccess;
  tool::RegisterImportCommand(program, exit_status);
  tool::RegisterChangeCommands(program, exit_status);
  std::reverse(args.begin(), args.end());  // CLI11 takes them reversed
  try {
    program.parse(args);
  } catch (const tool::CommandError& error) {
    return error.what();
  }
  return exit_status == tool::kExitSuccess ? "" : "exit status " + std::to_string(exit_status);
}

enum class Way { kRename, kInPlace };

class ImportFaultsTest : public ::testing::TestWithParam<std::tuple<Way, std::string>> {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vellix-import-faults-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "tmp");
    path = (dir / "cards.crd").string();
    old_bytes = NumberedCards(3000);
    WriteAll(dir / "in.csv", "Name\nnew one\nnew two\n");
    WriteAll(dir / "layout.json",
             R"({"window": {"x1": 2, "y1": 2, "x2": 79, "y2": 24}, "fields": [)"
             R"({"kind": "string", "x": 2, "y": 2, "title": "Name", "length": 50},)"
             R"({"kind": "integer", "x": 2, "y": 3, "title": "Age", "length": 3, "min": 0,)"
             R"( "max": 150}]})");
  }
  Way WayOf() const { return std::get<0>(GetParam()); }
  void TearDown() override { fs::remove_all(dir); }

  // The card file as it was, and for the in-place way a second link.
  void Place() {
    fs::remove(dir / "other.crd");
    WriteAll(path, old_bytes);
    if (WayOf() == Way::kInPlace) fs::create_hard_link(path, dir / "other.crd");
  }

  // Runs the command in a child with the calls taken over and its temporary files
  // in dir/tmp; its message goes to dir/message, its counts of calls to
  // dir/counts. The child's exit status.
  // With `setup`, it sets the calls' faults instead.
  int RunInChild(Call kind, int nth, FaultCalls::Action action, int error,
                 const std::function<void(FaultCalls&)>& setup = {}) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      std::freopen("/dev/null", "w", stderr);
      ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
      ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
      FaultCalls calls;
      if (setup) {
        setup(calls);
      } else {
        calls.At(kind, nth, action, error);
      }
      const std::string message = RunCommand(ArgumentsOf(std::get<1>(GetParam()), path, dir));
      {
        std::ofstream counts(dir / "counts");
        for (int k = 0; k < static_cast<int>(Call::kCount); ++k) {
          counts << calls.Count(static_cast<Call>(k)) << '\n';
        }
      }
      WriteAll(dir / "message", message);
      // The file the failed call was about.
      int seen = 0;
      for (const test_support::LoggedCall& call : calls.log) {
        if (call.kind == kind && ++seen == nth) WriteAll(dir / "about", call.what);
      }
      if (calls.CopyBegunAfter(kind, nth)) WriteAll(dir / "moved-on", "");
      ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  // What is left in the folder and in the temporary one but the card file,
  // its other link, the input and the test's own files.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const fs::path& folder : {dir, dir / "tmp", dir / "state" / "vellix"}) {
      if (!fs::exists(folder)) continue;
      for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name != "cards.crd" && name != "other.crd" && name != "in.csv" && name != "tmp" &&
            name != "layout.json" && name != "message" && name != "counts" && name != "about" &&
            name != "state" && name != "moved-on") {
          names.push_back(name);
        }
      }
    }
    return names;
  }

  fs::path dir;
  std::string path;
  std::string old_bytes;
};

// Another program changes the card file in place while the command reads it,
// in bytes that were read already: what was loaded is told by those bytes,
// so that the save finds the change and writes nothing.
TEST_P(ImportFaultsTest, AChangeInPlaceWhileTheFileIsReadIsNotLost) {
  Place();
  const std::size_t at = old_bytes.find("card 0");
  ASSERT_NE(at, std::string::npos);
  std::string changed = old_bytes;
  changed.replace(at, 6, "CARD 0");
  const std::string target = path;
  ASSERT_EQ(RunInChild(Call::kCount, 0, FaultCalls::Action::kNone, 0,
                          [&](FaultCalls& calls) {
                            calls.RunAt(
                                Call::read, 2,
                                [&] {
                                  std::fstream file(target, std::ios::binary | std::ios::in |
                                                                std::ios::out);
                                  file.seekp(static_cast<std::streamoff>(at));
                                  file.write("CARD 0", 6);
                                },
                                target);
                          }),
            0);
  EXPECT_EQ(ReadAll(dir / "message"),
            path + " was changed by another program while it was being changed; nothing written");
  EXPECT_TRUE(ReadAll(path) == changed) << "the change made during the read was overwritten";
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_P(ImportFaultsTest, EveryCallFailedOrEndedLeavesOldOrNewWhole) {
  // The new cards, and the calls of an import that succeeds.
  Place();
  ASSERT_EQ(RunInChild(Call::kCount, 0, FaultCalls::Action::kNone, 0), 0);
  ASSERT_EQ(ReadAll(dir / "message"), "");
  const std::string new_bytes = ReadAll(path);
  ASSERT_NE(new_bytes, old_bytes);
  std::vector<int> calls_of;
  {
    std::ifstream counts(dir / "counts");
    for (int n = 0; counts >> n;) calls_of.push_back(n);
  }
  ASSERT_EQ(calls_of.size(), static_cast<std::size_t>(Call::kCount));

  // The messages of a failure that leaves the old cards at the name.
  const std::vector<std::string> failures = {
      std::string(kCannotOpen) + ": " + path, std::string(kFormatError) + ": " + path,
      std::string(kReadError) + ": " + path, std::string(kCannotCreate) + ": " + path,
      std::string(kWriteError) + ": " + path,
      path + " was moved, replaced or removed while it was being changed; nothing written",
      // The check reads the file again; a read that fails is no proof that
      // it is the same.
      path + " was changed by another program while it was being changed; nothing written",
      // The input and the layout are read through the calls too.
      std::string(kCannotOpen) + ": " + (dir / "in.csv").string(),
      std::string(kReadError) + ": " + (dir / "in.csv").string(),
      std::string(kCannotOpen) + ": " + (dir / "layout.json").string(),
      std::string(kReadError) + ": " + (dir / "layout.json").string()};
  const std::string kept_prefix =
      std::string(kWriteError) + ": " + path + std::string(kOldContentsKeptIn);

  struct Fault {
    const char* name;
    FaultCalls::Action action;
    int error;
  };
  const Fault faults[] = {{"EIO", FaultCalls::Action::kFail, EIO},
                          {"ENOSPC", FaultCalls::Action::kFail, ENOSPC},
                          {"EDQUOT", FaultCalls::Action::kFail, EDQUOT},
                          {"the process ended", FaultCalls::Action::kEnd, 0}};
  int calls = 0;
  for (int k = 0; k < static_cast<int>(Call::kCount); ++k) {
    const auto kind = static_cast<Call>(k);
    for (int nth = 1; nth <= calls_of[static_cast<std::size_t>(k)]; ++nth) {
      ++calls;
      for (const Fault& fault : faults) {
        const std::string what = std::string(test_support::CallName(kind)) + " #" +
                                 std::to_string(nth) + ", " + fault.name;
        Place();
        fs::remove(dir / "message");
        fs::remove(dir / "about");
        fs::remove(dir / "moved-on");
        const int code = RunInChild(kind, nth, fault.action, fault.error);
        const std::string now = ReadAll(path);
        if (code == test_support::kEndedAtCall) {
          // The next save clears what a killed one left; the name holds
          // either whole, or the copy found beside it holds the old cards.
          if (now != old_bytes && now != new_bytes) {
            const std::string copy = FindKeptCopy(path);
            ASSERT_FALSE(copy.empty()) << what << ": a mixture, and no copy to be found";
            EXPECT_TRUE(ReadAll(copy) == old_bytes) << what << ": the copy found";
          }
        } else {
          ASSERT_EQ(code, 0) << what << ": the command did not return";
          const std::string message = ReadAll(dir / "message");
          if (message.empty()) {
            EXPECT_TRUE(now == new_bytes) << what << ": success without the new cards";
            // A flush or a mode that failed is never a success, but for a
            // kept copy's, which the next place then holds.
            EXPECT_FALSE(fault.action == FaultCalls::Action::kFail &&
                         (kind == Call::fsync || kind == Call::fchmod) &&
                         !fs::exists(dir / "moved-on"))
                << what << ": reported as success";
          } else if (message.rfind(kept_prefix, 0) == 0) {
            const std::string copy = message.substr(kept_prefix.size());
            EXPECT_TRUE(ReadAll(copy) == old_bytes) << what << ": the copy named, " << copy;
            fs::remove(copy);
          } else {
            EXPECT_NE(std::find(failures.begin(), failures.end(), message), failures.end())
                << what << ": not the tool's message: " << message;
            // The new cards in place, with only the folder's flush after
            // the rename failed, are reported too.
            const bool about_folder = ReadAll(dir / "about") == dir.string();
            EXPECT_TRUE(now == old_bytes || (now == new_bytes && about_folder))
                << what << ": a failure left the file changed";
          }
          // A removal that failed leaves its file; anything else left is a
          // fault.
          if (kind != Call::unlink) {
            EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << what;
          }
        }
        if (WayOf() == Way::kInPlace) {
          EXPECT_TRUE(ReadAll(dir / "other.crd") == now) << what << ": the second link";
        }
        for (const std::string& name : Leftovers()) {
          fs::remove(dir / name);
          fs::remove(dir / "tmp" / name);
          fs::remove(dir / "state" / "vellix" / name);
        }
      }
    }
  }
  std::printf("%d calls failed and ended in turn\n", calls);
  EXPECT_GT(calls, 20);
}

INSTANTIATE_TEST_SUITE_P(Ways, ImportFaultsTest,
                         ::testing::Combine(::testing::Values(Way::kRename, Way::kInPlace),
                                            ::testing::Values("import", "add", "set", "delete",
                                                              "reshape")),
                         [](const auto& param_info) {
                           return std::get<1>(param_info.param) +
                                  (std::get<0>(param_info.param) == Way::kRename ? "ByRename"
                                                                                 : "InPlace");
                         });

}  // namespace
}  // namespace vellix
