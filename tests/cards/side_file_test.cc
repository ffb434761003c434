/*
 * Checks that loaded cards can be written under a new name without touching what is already there.
 * SideFileName builds the name from the card file's path, a word, a time and a number;
 * SaveSideFile writes under the first such name that is free and returns it, or turns to the home
 * folder when the card file's own folder refuses new files.
 */
#include "cards/side_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/unprivileged.h"

namespace vellix {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<char>;

// 2026-12-25 01:30:00 in the time zone the tests set.
constexpr std::time_t kWhen = 1798162200;

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SideFileTest : public ::testing::Test {
 protected:
  // The stamp in a name is local time, so the zone is fixed before a name is built.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    dir = test_support::MakeReachableDir("vellix-side-file-");
    ASSERT_FALSE(dir.empty());
    card_file = (dir / "cards.crd").string();
    // One card of one 8-byte text field.
    const unsigned char bytes[] = {0x66, 0x38, 0x29, 0x10, 2, 0,   2,   0,   79, 0,   24, 0, 8, 0,
                                   1,    0,    2,    0,    2, 0,   8,   0,   1,  'A', 7,  0, 0, 0,
                                   1,    0,    8,    0,    3, 'o', 'n', 'e', 0,  0,   0,  0};
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before it is read back.
    std::ofstream(card_file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    ::chmod(card_file.c_str(), 0640);
    ASSERT_EQ(ReadCardFile(card_file, file), "");
  }
  void TearDown() override {
    // Removing the entries needs write and search permission on the folder.
    fs::permissions(dir, fs::perms::owner_all);
    fs::remove_all(dir);
  }

  fs::path dir;
  std::string card_file;
  CardFile file;
};

// The extension begins at the last dot of the last path part, and a leading dot begins none.
// Number 1 is left out of the name: /a.b/cards.v2.crd with 3 gives /a.b/cards.v2, the word, the
// stamp, -3 and .crd.
TEST(SideFileName, StampAndNumberGoBeforeTheExtension) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const struct {
    const char* card_file;
    int n;
    const char* expected;
  } cases[] = {
      {"cards.crd", 1, "cards-mine-20261225-013000.crd"},
      {"cards.crd", 2, "cards-mine-20261225-013000-2.crd"},
      {"/a.b/cards.v2.crd", 3, "/a.b/cards.v2-mine-20261225-013000-3.crd"},
      {"dir/cards", 1, "dir/cards-mine-20261225-013000"},
      {".cards", 1, ".cards-mine-20261225-013000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SideFileName(c.card_file, "mine", kWhen, c.n), c.expected) << c.card_file;
  }
}

TEST_F(SideFileTest, WritesTheCardsBesideNeverOverAnotherFile) {
  // The first name is taken by a file, the second by a link to one: both
  // stay as they are.
  const std::string first = SideFileName(card_file, "mine", kWhen, 1);
  const std::string second = SideFileName(card_file, "mine", kWhen, 2);
  std::ofstream(first) << "keep";
  const std::string aimed = (dir / "aimed").string();
  // The target does not exist, so a check that follows links would take this name for free, and an
  // ordinary open for writing would create the target.
  fs::create_symlink(aimed, second);

  SaveOutcome outcome;
  const std::string saved =
      SaveSideFile(card_file, "mine", kWhen, *file.form, *file.cards, outcome);
  EXPECT_EQ(outcome.message, "");
  EXPECT_EQ(saved, SideFileName(card_file, "mine", kWhen, 3));
  EXPECT_EQ(ReadAll(saved), ReadAll(card_file));
  EXPECT_EQ(ReadAll(first), Bytes({'k', 'e', 'e', 'p'}));
  EXPECT_FALSE(fs::exists(aimed));
  struct stat info {};
  ASSERT_EQ(::stat(saved.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u) << "the cards' own privacy";
  // Nothing else was left in the folder.
  std::vector<std::string> names;
  // A directory is listed in no set order, so both lists are sorted before they are compared.
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().string());
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = {card_file, first, second, saved};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

TEST_F(SideFileTest, GoesToHomeWhereTheFolderTakesNoNewFile) {
  // Folder permissions do not hold root back, so the refusal has to be met as another user.
  const test_support::Unprivileged nobody;
  if (!nobody.WhyNot().empty()) GTEST_SKIP() << nobody.WhyNot();
  const fs::path home = dir / "home";
  fs::create_directory(home);
  ::chmod(home.c_str(), 0777);
  ::chmod(card_file.c_str(), 0666);
  ::chmod(dir.c_str(), 0755);
  // The change of user and of HOME stays in the child; the parent keeps its rights for the checks
  // and the clean-up.
  const pid_t child = ::fork();
  if (child == 0) {
    if (!nobody.Become()) ::_exit(4);
    ::setenv("HOME", home.c_str(), 1);
    SaveOutcome outcome;
    const std::string saved =
        SaveSideFile(card_file, "unsaved", kWhen, *file.form, *file.cards, outcome);
    ::_exit(saved == (home / "cards-unsaved-20261225-013000.crd").string() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadAll((home / "cards-unsaved-20261225-013000.crd").string()), ReadAll(card_file));
}

}  // namespace
}  // namespace vellix
