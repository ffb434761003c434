#include "sharing/side_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/fault_calls.h"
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
    std::ofstream(card_file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    ::chmod(card_file.c_str(), 0640);
    ASSERT_EQ(ReadCardFile(card_file, file), "");
  }
  void TearDown() override {
    fs::permissions(dir, fs::perms::owner_all);
    fs::remove_all(dir);
  }

  fs::path dir;
  std::string card_file;
  CardFile file;
};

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
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().string());
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = {card_file, first, second, saved};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

TEST_F(SideFileTest, GoesToHomeWhereTheFolderTakesNoNewFile) {
  const test_support::Unprivileged nobody;
  if (!nobody.WhyNot().empty()) GTEST_SKIP() << nobody.WhyNot();
  const fs::path home = dir / "home";
  fs::create_directory(home);
  ::chmod(home.c_str(), 0777);
  ::chmod(card_file.c_str(), 0666);
  ::chmod(dir.c_str(), 0755);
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

// The side files and a card file made again after its removal take the
// permission bits of the card file as it was loaded, never wider, with the
// owner's write bit so that the browser opens them; the umask plays no part.
TEST_F(SideFileTest, TakeTheLoadedFilesModeWithTheOwnersWriteBit) {
  const mode_t mask = ::umask(022);
  const struct {
    unsigned loaded;
    unsigned made;
  } cases[] = {{0600, 0600}, {0444, 0644}, {0640, 0640}, {0660, 0660}, {0400, 0600}};
  for (const auto& c : cases) {
    ::chmod(card_file.c_str(), c.loaded);
    CardFile loaded;
    ASSERT_EQ(ReadCardFile(card_file, loaded, CardFileAccess::kToRead), "");
    // Removed during the session: nothing is left to take the bits from.
    const std::vector<char> bytes = ReadAll(card_file);
    fs::remove(card_file);
    std::vector<std::string> made;
    for (const std::string_view tag : {kMineTag, kUnsavedTag}) {
      SaveOutcome outcome;
      made.push_back(SaveSideFile(card_file, tag, kWhen, *loaded.form, *loaded.cards, outcome,
                                  loaded.identity));
      EXPECT_EQ(outcome.message, "") << tag;
    }
    // Y at the overwrite question: the card file made again.
    FileIdentity gone = loaded.identity;
    gone.absent = true;
    EXPECT_EQ(WriteCardFile(card_file, *loaded.form, *loaded.cards, gone).message, "");
    made.push_back(card_file);
    for (const std::string& name : made) {
      struct stat info {};
      ASSERT_EQ(::stat(name.c_str(), &info), 0) << name;
      EXPECT_EQ(info.st_mode & 07777, c.made)
          << name << " of a file of mode 0" << std::oct << c.loaded;
      EXPECT_EQ(ReadAll(name), bytes) << name;
      if (name != card_file) fs::remove(name);
    }
  }
  ::umask(mask);
}

// A stem is shortened at a character boundary so that the whole name fits
// in 255 bytes, and the finder knows the shortened names as its own.
TEST_F(SideFileTest, LongNamesAreShortenedToFitAndFoundAgain) {
  std::string cjk;
  for (int i = 0; i < 80; ++i) cjk += "\xE5\x8D\xA1";  // U+5361, three bytes
  const struct {
    const char* name;
    std::string base;
  } cases[] = {
      {"255 bytes", std::string(251, 'L') + ".crd"},
      {"244 bytes", std::string(240, 'L') + ".crd"},
      {"80 CJK characters", cjk + ".crd"},
      {"255 bytes, no extension", std::string(255, 'L')},
      {"a dot early", "a." + std::string(253, 'L')},
  };
  for (const auto& c : cases) {
    const std::string long_card = (dir / c.base).string();
    fs::copy_file(card_file, long_card);
    for (const std::string_view tag : {kMineTag, kUnsavedTag}) {
      std::vector<std::string> saved;
      for (int n = 1; n <= 2; ++n) {
        SaveOutcome outcome;
        saved.push_back(
            SaveSideFile(long_card, tag, kWhen, *file.form, *file.cards, outcome, file.identity));
        ASSERT_EQ(outcome.message, "") << c.name << " " << tag;
        const std::string base = fs::path(saved.back()).filename();
        EXPECT_LE(base.size(), 255u) << c.name;
        EXPECT_EQ(saved.back(), SideFileName(long_card, tag, kWhen, n)) << c.name;
        // Cut between characters: the stem is a whole start of the name.
        const std::size_t stem = base.find(std::string("-").append(tag).append("-2026"));
        ASSERT_NE(stem, std::string::npos) << c.name;
        EXPECT_EQ(c.base.compare(0, stem, base, 0, stem), 0) << c.name;
        if (c.base == cjk + ".crd") {
          EXPECT_EQ(stem % 3, 0u) << c.name;
          EXPECT_EQ(base.substr(base.size() - 4), ".crd") << c.name;
        }
        EXPECT_EQ(ReadAll(saved.back()), ReadAll(card_file)) << c.name;
      }
      // Older than the card file, they are not the unsaved cards: made
      // newer, they are.
      ::utimensat(AT_FDCWD, long_card.c_str(), nullptr, 0);
      const struct timespec later[2] = {{kWhen * 2, 0}, {kWhen * 2, 0}};
      for (const std::string& name : saved) ::utimensat(AT_FDCWD, name.c_str(), later, 0);
      std::sort(saved.begin(), saved.end());
      EXPECT_EQ(FindSideFiles(long_card, tag), saved) << c.name << " " << tag;
      for (const std::string& name : saved) fs::remove(name);
    }
    fs::remove(long_card);
  }
}

// A name that is free when it is chosen and taken by another file before
// the cards are put under it (another program, another browser): that file
// stays, and the cards go under the next name. Also where the file system
// has no exclusive rename, and a hard link makes the name.
TEST_F(SideFileTest, NeverReplacesAFileThatTookTheNameMeanwhile) {
  for (const bool without_exclusive_rename : {false, true}) {
    const std::string first = SideFileName(card_file, kMineTag, kWhen, 1);
    test_support::FaultCalls calls;
    if (without_exclusive_rename)
      calls.At(test_support::Call::rename_exclusive, 1, test_support::FaultCalls::Action::kFail,
               EINVAL);
    calls.Before(
        without_exclusive_rename ? test_support::Call::link : test_support::Call::rename_exclusive,
        1, [&] { std::ofstream(first) << "theirs"; });
    SaveOutcome outcome;
    const std::string saved =
        SaveSideFile(card_file, kMineTag, kWhen, *file.form, *file.cards, outcome, file.identity);
    EXPECT_EQ(outcome.message, "");
    EXPECT_EQ(saved, SideFileName(card_file, kMineTag, kWhen, 2));
    EXPECT_EQ(ReadAll(first), Bytes({'t', 'h', 'e', 'i', 'r', 's'})) << without_exclusive_rename;
    EXPECT_EQ(ReadAll(saved), ReadAll(card_file)) << without_exclusive_rename;
    fs::remove(first);
    fs::remove(saved);
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().string());
  EXPECT_EQ(names, std::vector<std::string>{card_file}) << "a temporary file was left";
}

}  // namespace
}  // namespace vellix
