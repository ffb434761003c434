// A sync of a card file and a folder of vCards, with changes on both sides
// of every kind, ended at each of its file system calls in turn and then
// run again: it ends with the card file, every vCard file and the state
// byte for byte as a sync that was never ended.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/card_bytes.h"
#include "tests/support/fault_table.h"
#include "tests/support/file_bytes.h"
#include "tests/support/tool_command.h"

namespace vellix {
namespace {

namespace fs = std::filesystem;
using test_support::ReadAll;
using test_support::ReadFolder;
using test_support::RunToolCommand;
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
    ASSERT_EQ(test_support::RunInChild(Sync()).report, "");
    WriteAll(file, CardFile({{"Ann Lee", "u-a"}, {"Cy", "u-c"}, {"Fay", "u-f"}, {"Dee", "u-d"}}));
    WriteAll(folder / "u-c.vcf", Vcard("Cy Rye", "u-c"));
    WriteAll(folder / "u-a.vcf", Vcard("Ann", "u-a", "NOTE:kept\r\n"));
    WriteAll(folder / "e.vcf", Vcard("Eve", "u-e"));
    fs::remove(folder / "u-f.vcf");
  }

  // The sync, with its temporary files in dir/tmp; what it reports is its
  // message, "" for success.
  test_support::FaultOperation Sync() const {
    return {[this] {
              ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
              return std::string();
            },
            [this] {
              return RunToolCommand({"sync", file, folder.string()});
            }};
  }

  fs::path dir;
  std::string file;
  fs::path folder;
};

TEST_F(SyncFaultsTest, EndedAtEveryCallAndRunAgainEndsAsOneNeverEnded) {
  const test_support::FaultOperation sync = Sync();
  Place();
  const test_support::ChildRun clean = test_support::RunInChild(sync);
  ASSERT_EQ(clean.report, "");
  const std::string cards = ReadAll(file);
  const std::map<std::string, std::string> files = ReadFolder(folder);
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
  const auto check = [&](const test_support::FaultRow& row, const test_support::ChildRun& run) {
    const std::string what = row.Name();
    ASSERT_TRUE(run.Ended() || run.report.empty()) << what << ": " << run.report;
    ASSERT_EQ(test_support::RunInChild(sync).report, "") << what;
    EXPECT_EQ(ReadAll(file), cards) << what;
    EXPECT_EQ(ReadFolder(folder), files) << what;
  };
  const test_support::TableRun table = test_support::RunEveryRow(
      sync, clean, test_support::EndedOnly(), [&] { Place(); }, check);
  std::printf("ended at %d calls in turn\n", table.calls);
  EXPECT_GT(table.calls, 30);
}

}  // namespace
}  // namespace vellix
