// How the next browser finds the cards that a hang-up kept: by the name the
// kept file gets beside the card file or in $HOME, and only when it is newer
// than the card file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sharing/side_file.h"

namespace vellix {
namespace {

namespace fs = std::filesystem;

class UnsavedCardsTest : public ::testing::Test {
 protected:
  UnsavedCardsTest() {
    char folder[] = "/tmp/vellix-unsaved-XXXXXX";
    dir_ = mkdtemp(folder);
    fs::create_directory(dir_ / "home");
    const char* home = std::getenv("HOME");
    if (home != nullptr) home_ = home;
    setenv("HOME", (dir_ / "home").c_str(), 1);
  }
  ~UnsavedCardsTest() override {
    if (home_.empty()) {
      unsetenv("HOME");
    } else {
      setenv("HOME", home_.c_str(), 1);
    }
    fs::remove_all(dir_);
  }

  // A file whose modification time is `age` seconds before a fixed moment.
  std::string Make(const fs::path& path, int age) {
    std::ofstream(path) << "x";
    const struct timespec times[2] = {{kMoment - age, 0}, {kMoment - age, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
    return path.string();
  }

  static constexpr time_t kMoment = 1'800'000'000;
  fs::path dir_;
  std::string home_;
};

TEST_F(UnsavedCardsTest, KeptFilesNewerThanTheCardFileOldestFirst) {
  const std::string card = Make(dir_ / "cards.crd", 100);
  const std::string later = Make(dir_ / "cards-unsaved-20261225-013000.crd", 10);
  const std::string second = Make(dir_ / "cards-unsaved-20261225-013000-2.crd", 5);
  const std::string in_home = Make(dir_ / "home" / "cards-unsaved-20261224-230000.crd", 50);
  // Older than the card file: its cards were saved since, or given up.
  Make(dir_ / "cards-unsaved-20261224-010000.crd", 200);
  // Not of this name, not of this tag, a broken stamp, another extension.
  Make(dir_ / "other-unsaved-20261225-013000.crd", 1);
  Make(dir_ / "cards-mine-20261225-013000.crd", 1);
  Make(dir_ / "cards-unsaved-2026122-013000.crd", 1);
  Make(dir_ / "cards-unsaved-20261225-013000-x.crd", 1);
  Make(dir_ / "cards-unsaved-20261225-013000.csv", 1);
  fs::create_directory(dir_ / "cards-unsaved-20261225-013001.crd");
  EXPECT_EQ(FindUnsavedCards(card), (std::vector<std::string>{in_home, later, second}));
}

TEST_F(UnsavedCardsTest, NamesWithoutAnExtensionOrFromTheWorkingFolder) {
  const std::string card = Make(dir_ / "cards", 100);
  const std::string kept = Make(dir_ / "cards-unsaved-20261225-013000", 10);
  Make(dir_ / "cards-unsaved-20261225-013000.crd", 10);
  EXPECT_EQ(FindUnsavedCards(card), std::vector<std::string>{kept});

  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  EXPECT_EQ(FindUnsavedCards("cards"), std::vector<std::string>{"cards-unsaved-20261225-013000"});
  fs::current_path(before);
}

TEST_F(UnsavedCardsTest, NoCardFileNothingFound) {
  Make(dir_ / "cards-unsaved-20261225-013000.crd", 10);
  EXPECT_TRUE(FindUnsavedCards((dir_ / "cards.crd").string()).empty());
}

}  // namespace
}  // namespace vellix
