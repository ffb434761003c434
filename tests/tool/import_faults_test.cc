// Every system call of each writing command (an import, and add, set,
// delete and reshape) failed in turn, and the process ended at each of them,
// for a card file saved by rename and one saved in place: the tool reports
// success with the new cards whole, or a failure in its own words with the
// old cards whole, or names a kept copy that holds them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "cards/card_file.h"
#include "tests/support/card_bytes.h"
#include "tests/support/fault_calls.h"
#include "tests/support/fault_table.h"
#include "tests/support/file_bytes.h"
#include "tests/support/tool_command.h"

namespace vellix {
namespace {

namespace fs = std::filesystem;
using test_support::Call;
using test_support::FaultCalls;
using test_support::ReadAll;
using test_support::RunToolCommand;
using test_support::WriteAll;
using testing::NumberedCards;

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

enum class Way { kRename, kInPlace };

class ImportFaultsTest : public ::testing::TestWithParam<std::tuple<Way, std::string>> {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vellix-import-faults-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "tmp");
    path = (dir / "cards.crd").string();
    old_bytes = NumberedCards(3000, "Name");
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

  // The command, run with its temporary files in dir/tmp; what it reports
  // is its message.
  test_support::FaultOperation Command() const {
    return {[this] {
              ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
              ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
              return std::string();
            },
            [this] { return RunToolCommand(ArgumentsOf(std::get<1>(GetParam()), path, dir)); }};
  }

  // What is left in the folder and in the temporary one but the card file,
  // its other link, the input and the test's own files.
  std::vector<std::string> Leftovers() const {
    return test_support::FilesBut(
        {dir, dir / "tmp", dir / "state" / "vellix"},
        {"cards.crd", "other.crd", "in.csv", "tmp", "layout.json", "state"});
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
  const test_support::ChildRun run = test_support::RunInChild(Command(), [&](FaultCalls& calls) {
    calls.RunAt(
        Call::read, 2,
        [&] {
          std::fstream file(target, std::ios::binary | std::ios::in | std::ios::out);
          file.seekp(static_cast<std::streamoff>(at));
          file.write("CARD 0", 6);
        },
        target);
  });
  ASSERT_TRUE(run.Returned());
  EXPECT_EQ(run.report,
            path + " was changed by another program while it was being changed; nothing written");
  EXPECT_TRUE(ReadAll(path) == changed) << "the change made during the read was overwritten";
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_P(ImportFaultsTest, EveryCallFailedOrEndedLeavesOldOrNewWhole) {
  // The new cards, and the calls of an import that succeeds.
  const test_support::FaultOperation command = Command();
  Place();
  const test_support::ChildRun clean = test_support::RunInChild(command);
  ASSERT_TRUE(clean.Returned());
  ASSERT_EQ(clean.report, "");
  const std::string new_bytes = ReadAll(path);
  ASSERT_NE(new_bytes, old_bytes);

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

  const auto check = [&](const test_support::FaultRow& row, const test_support::ChildRun& run) {
    const std::string what = row.Name();
    const std::string now = ReadAll(path);
    if (run.Ended()) {
      // The next save clears what a killed one left; the name holds
      // either whole, or the copy found beside it holds the old cards.
      ASSERT_TRUE(test_support::OldOrNewWholeOrKept(path, old_bytes, new_bytes)) << what;
    } else {
      const std::string& message = run.report;
      if (message.empty()) {
        EXPECT_TRUE(now == new_bytes) << what << ": success without the new cards";
        // A flush or a mode that failed is never a success, but for a
        // kept copy's, which the next place then holds.
        EXPECT_FALSE(row.Failed() && (row.kind == Call::fsync || row.kind == Call::fchmod) &&
                     !run.copy_moved_on)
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
        const bool about_folder = run.about == dir.string();
        EXPECT_TRUE(now == old_bytes || (now == new_bytes && about_folder))
            << what << ": a failure left the file changed";
      }
      // A removal that failed leaves its file; anything else left is a
      // fault.
      if (row.kind != Call::unlink) {
        EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << what;
      }
    }
    if (WayOf() == Way::kInPlace) {
      EXPECT_TRUE(ReadAll(dir / "other.crd") == now) << what << ": the second link";
    }
    for (const std::string& name : Leftovers()) fs::remove(name);
  };
  const test_support::TableRun table = test_support::RunEveryRow(
      command, clean, test_support::FailedOrEnded(), [&] { Place(); }, check);
  std::printf("%d calls failed and ended in turn\n", table.calls);
  EXPECT_GT(table.calls, 20);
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
