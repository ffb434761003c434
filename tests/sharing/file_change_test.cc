// The change check of a shared card file and the lock that follows its
// name: what another program did to the file is told apart, and a browser's
// lock is on the file at the name after a save by rename.
#include "sharing/file_change.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "sharing/card_file_lock.h"
#include "sharing/shared_card_file.h"
#include "tests/support/card_bytes.h"
#include "tests/support/unprivileged.h"

namespace vellix {
namespace {

namespace fs = std::filesystem;

std::string TwoCards() {
  testing::CardBytes file;
  file.Signature().Window(2, 2, 79, 24, 8).String(2, 2, "Name", 7).EndFields().Cards(2, 8);
  file.StringValue("Ada", 8).StringValue("Bob", 8);
  return file.str();
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class FileChangeTest : public ::testing::Test {
 public:
  void SetUp() override {
    dir = test_support::MakeReachableDir("vellix-file-change-");
    ASSERT_FALSE(dir.empty());
    Place("cards.crd");
  }
  void TearDown() override { fs::remove_all(dir); }

  void Place(const std::string& name) {
    card_file = (dir / name).string();
    Write(card_file, TwoCards());
    ::chmod(card_file.c_str(), 0640);
  }

  // Another file with the same cards put under the name, as a save by
  // rename does.
  void ReplaceByRename() {
    const std::string other = (dir / "other.crd").string();
    Write(other, TwoCards());
    ASSERT_EQ(::rename(other.c_str(), card_file.c_str()), 0);
  }

  fs::path dir;
  std::string card_file;
};

TEST_F(FileChangeTest, WhatTheNameLeadsToAfterAnotherProgram) {
  struct Case {
    const char* name;
    std::function<void(FileChangeTest&)> change;
    FileAtTheName found;
    const char* line;
  };
  const std::string in_place =
      " was changed by another program while it was being changed; "
      "nothing written";
  const std::string moved =
      " was moved, replaced or removed while it was being changed; "
      "nothing written";
  const Case cases[] = {
      {"untouched", [](FileChangeTest&) {}, FileAtTheName::kTheOneLoaded, nullptr},
      {"only its mode changed", [](FileChangeTest& t) { ::chmod(t.card_file.c_str(), 0600); },
       FileAtTheName::kTheOneLoaded, nullptr},
      // Its size and time kept: only the bytes tell.
      {"rewritten in place",
       [](FileChangeTest& t) {
         struct stat before {};
         ::stat(t.card_file.c_str(), &before);
         std::fstream other(t.card_file, std::ios::binary | std::ios::in | std::ios::out);
         other.seekp(-3, std::ios::end);
         other << "xyz";
         other.close();
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         ::utimensat(AT_FDCWD, t.card_file.c_str(), times, 0);
       },
       FileAtTheName::kChangedInPlace, in_place.c_str()},
      {"replaced by rename", [](FileChangeTest& t) { t.ReplaceByRename(); },
       FileAtTheName::kAnother, moved.c_str()},
      {"removed", [](FileChangeTest& t) { ::unlink(t.card_file.c_str()); }, FileAtTheName::kAnother,
       moved.c_str()},
  };
  for (const Case& c : cases) {
    Place(std::string(c.name) + ".crd");
    CardFile file;
    ASSERT_EQ(ReadCardFile(card_file, file), "") << c.name;
    c.change(*this);
    FileIdentity seen;
    EXPECT_EQ(CheckTheName(card_file, file.identity, &seen), c.found) << c.name;
    // What a save over the file that the user agreed to must find: what is
    // there now, made again as private as the file loaded.
    EXPECT_EQ(CheckTheName(card_file, seen), FileAtTheName::kTheOneLoaded) << c.name;
    EXPECT_EQ(seen.absent, std::string(c.name) == "removed") << c.name;
    EXPECT_EQ(seen.mode, 0640u) << c.name;
    if (c.line != nullptr) {
      EXPECT_EQ(ChangedWhileWritingLine(card_file, c.found), card_file + c.line) << c.name;
    }
  }
  // Nothing loaded (a new file): nothing to differ from.
  EXPECT_EQ(CheckTheName("/nonexistent/cards.crd", FileIdentity{}), FileAtTheName::kTheOneLoaded);
}

// After a Y to overwriting, the save guards what the user was asked to
// overwrite; the file loaded is still what a hang-up's -unsaved- file is
// made as private as.
TEST_F(FileChangeTest, TheSharedFileSavesOverWhatTheUserAgreedTo) {
  SharedCardFile shared(card_file);
  CardFile file;
  ASSERT_EQ(shared.Load(file), "");
  EXPECT_FALSE(shared.Changed());
  ReplaceByRename();
  EXPECT_EQ(WriteCardFile(card_file, *file.form, *file.cards, shared.Expected()).changed, true);
  EXPECT_TRUE(shared.Changed());
  EXPECT_TRUE(SameFile(shared.Loaded(), file.identity));
  EXPECT_FALSE(SameFile(shared.Expected(), file.identity));
  file.cards->Delete();
  EXPECT_EQ(WriteCardFile(card_file, *file.form, *file.cards, shared.Expected()).message, "");
  CardFile saved;
  ASSERT_EQ(ReadCardFile(card_file, saved), "");
  EXPECT_EQ(saved.cards->Count, 1);
}

// A save by rename puts a new file under the name; the browser's lock must
// move to it, or a writing command would take the file the browser shows.
TEST_F(FileChangeTest, TheLockFollowsTheName) {
  SharedCardFile shared(card_file);
  CardFile file;
  ASSERT_EQ(shared.Load(file), "");
  ASSERT_GE(shared.FollowTheName(), 0);
  ReplaceByRename();
  shared.NameMayHaveMoved();
  // The shared lock is this process's only lock on the new file.
  ExclusiveLock lock;
  EXPECT_EQ(TryExclusiveLock(card_file, lock), LockOutcome::kBusy);
}

// Who holds the lock, in the words a writing command ends with.
TEST(HeldByLine, NamesTheHolder) {
  const struct {
    std::vector<file_locks::Holder> holders;
    std::string line;
  } cases[] = {
      {{{12, "vellix", "ada", false}}, "cards.crd is open in vellix (process 12); close it first"},
      {{{13, "vellixtool", "ada", true}}, "cards.crd is being changed by vellixtool (process 13)"},
      // An exclusive lock is no browser's, whatever the program's name.
      {{{14, "vellix", "ada", true}}, "cards.crd is locked by vellix (process 14)"},
      {{{15, "cat", "bob", false}}, "cards.crd is locked by process 15 (user bob)"},
      {{}, "cards.crd is locked by a process of another user"},
  };
  for (const auto& c : cases) EXPECT_EQ(HeldByLine("cards.crd", c.holders), c.line);
}

}  // namespace
}  // namespace vellix
