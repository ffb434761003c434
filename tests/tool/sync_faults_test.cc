// A sync of a card file and a folder of vCards, with changes on both sides
// of every kind, ended at each of its file system calls in turn and then
// run again: it ends with the card file, every vCard file and the state
// byte for byte as a sync that was never ended.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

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

constexpr int kRecord = 21 + 46;

// Name (20) and UID (45).
std::string CardFile(const std::vector<std::pair<std::string, std::string>>& cards) {
  testing::CardBytes file;
  file.Signature()
      .Window(1, 1, 80, 25, kRecord)
      .String(2, 2, "Name: ", 20)
      .String(2, 3, "UID: ", 45)
      .EndFields()
      .Cards(static_cast<int>(cards.size()), kRecord);
  for (const auto& [name, uid] : cards) file.StringValue(name, 21).StringValue(uid, 46);
  return file.str();
}

std::string Vcard(const std::string& name, const std::string& uid, const std::string& more = "") {
  return "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:" + name + "\r\n" + more + "UID:" + uid +
         "\r\nEND:VCARD\r\n";
}

// The folder's files by name.
std::map<std::string, std::string> Folder(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    files[entry.path().filename().string()] = ReadAll(entry.path());
  }
  return files;
}

// vellixtool sync FILE DIR as main runs it.
int Sync(const std::string& file, const std::string& dir) {
  CLI::App program("vellixtool");
  program.require_subcommand(1);
  int exit_status = tool::kExitSuccess;
  tool::RegisterSyncCommand(program, exit_status);
  std::vector<std::string> args = {dir, file, "sync"};  // CLI11 takes them reversed
  try {
    program.parse(args);
  } catch (const tool::CommandError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return tool::kExitFailure;
  }
  return exit_status;
}

class SyncFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vellix-sync-faults-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "tmp");
    file = (dir / "cards.crd").string();
    folder = dir / "vcards";
  }
  void TearDown() override { fs::remove_all(dir); }

  // Both sides synced once, then changed: in the card file a card changed
  // (Ann), one removed (Bob) and one new (Dee); in the folder a vCard
  // changed (Cy), one new (Eve), one removed (Fay), and Ann's changed in
  // what no field takes.
  void Place() {
    fs::remove_all(folder);
    WriteAll(file, CardFile({{"Ann", "u-a"}, {"Bob", "u-b"}, {"Cy", "u-c"}, {"Fay", "u-f"}}));
    ASSERT_EQ(InChild(Call::kCount, 0, FaultCalls::Action::kNone), 0);
    WriteAll(file, CardFile({{"Ann Lee", "u-a"}, {"Cy", "u-c"}, {"Fay", "u-f"}, {"Dee", "u-d"}}));
    WriteAll(folder / "u-c.vcf", Vcard("Cy Rye", "u-c"));
    WriteAll(folder / "u-a.vcf", Vcard("Ann", "u-a", "NOTE:kept\r\n"));
    WriteAll(folder / "e.vcf", Vcard("Eve", "u-e"));
    fs::remove(folder / "u-f.vcf");
  }

  // A sync in a child, ended at the nth call of `kind`; its exit status,
  // the calls' counts in dir/counts.
  int InChild(Call kind, int nth, FaultCalls::Action action) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      std::freopen("/dev/null", "w", stderr);
      ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
      FaultCalls calls;
      calls.At(kind, nth, action);
      const int status = Sync(file, folder.string());
      std::ofstream counts(dir / "counts");
      for (int k = 0; k < static_cast<int>(Call::kCount); ++k) {
        counts << calls.Count(static_cast<Call>(k)) << '\n';
      }
      counts.close();
      ::_exit(status);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  fs::path dir;
  std::string file;
  fs::path folder;
};

TEST_F(SyncFaultsTest, EndedAtEveryCallAndRunAgainEndsAsOneNeverEnded) {
  Place();
  ASSERT_EQ(InChild(Call::kCount, 0, FaultCalls::Action::kNone), 0);
  const std::string cards = ReadAll(file);
  const std::map<std::string, std::string> files = Folder(folder);
  // The changes went across: Ann's name with her note kept, Cy's name in
  // from the folder, Bob's vCard and Fay's card gone, Dee's and Eve's new.
  ASSERT_EQ(cards,
            CardFile({{"Ann Lee", "u-a"}, {"Cy Rye", "u-c"}, {"Dee", "u-d"}, {"Eve", "u-e"}}));
  // What the vCard lacked goes in before its end.
  ASSERT_EQ(files.at("u-a.vcf"),
            "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann Lee\r\nNOTE:kept\r\n"
            "UID:u-a\r\nN:Lee;Ann;;;\r\nEND:VCARD\r\n");
  ASSERT_EQ(files.count("u-b.vcf"), 0u);
  ASSERT_EQ(files.count("u-d.vcf"), 1u);
  std::vector<int> calls_of;
  {
    std::ifstream counts(dir / "counts");
    for (int n = 0; counts >> n;) calls_of.push_back(n);
  }
  ASSERT_EQ(calls_of.size(), static_cast<std::size_t>(Call::kCount));
  int ended = 0;
  for (int k = 0; k < static_cast<int>(Call::kCount); ++k) {
    const auto kind = static_cast<Call>(k);
    for (int nth = 1; nth <= calls_of[static_cast<std::size_t>(k)]; ++nth) {
      const std::string what =
          std::string(test_support::CallName(kind)) + " #" + std::to_string(nth);
      Place();
      const int code = InChild(kind, nth, FaultCalls::Action::kEnd);
      ASSERT_TRUE(code == test_support::kEndedAtCall || code == 0) << what << ": " << code;
      ++ended;
      ASSERT_EQ(InChild(Call::kCount, 0, FaultCalls::Action::kNone), 0) << what;
      EXPECT_EQ(ReadAll(file), cards) << what;
      EXPECT_EQ(Folder(folder), files) << what;
    }
  }
  std::printf("ended at %d calls in turn\n", ended);
  EXPECT_GT(ended, 30);
}

}  // namespace
}  // namespace vellix
