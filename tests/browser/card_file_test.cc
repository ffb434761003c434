/*
 * Builds card files byte by byte, passes them through ReadCardFile and WriteCardFile, and checks
 * the returned outcome, the bytes on disk and the names left in the directory. An empty outcome
 * means success; otherwise it is one of the error constants. The tests work in a temporary
 * directory that the fixture creates and removes. Save tests first read a file into a CardFile,
 * then hand its form and cards to the writer, so they also rely on reading. Offsets such as 28 and
 * 33 hold only for a form with one string field as FileBytes writes it.
 */
#include "browser/card_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "forms/string_field.h"
#include "tests/support/unprivileged.h"

namespace vellix {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Card file bytes, written item by item.
struct FileBytes {
  // The four signature bytes are there from the start, so the first item appended lands at offset
  // 4.
  Bytes bytes = {0x66, 0x38, 0x29, 0x10};

  // Low byte first, in two's complement: -1 gives FF FF, the same bytes as 0xFFFF. Returning the
  // object lets the calls be chained in file order.
  FileBytes& Int16(int v) {
    bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    return *this;
  }
  FileBytes& Form(int size) { return Int16(2).Int16(2).Int16(79).Int16(24).Int16(size); }
  // Size and Len are separate arguments so that a case can make them disagree. The entry takes 12
  // bytes with its one-letter title: after the signature and the 10-byte form it fills offsets 14
  // to 25.
  FileBytes& StringField(int size, int len) {
    Int16(1).Int16(2).Int16(2).Int16(size);
    bytes.push_back(1);
    bytes.push_back('A');
    return Int16(len);
  }
  FileBytes& Slider(int size) {
    Int16(5).Int16(2).Int16(4).Int16(size);
    bytes.push_back(0);
    return Int16(0).Int16(10).Int16(1);
  }
  // Ends the field list with a zero where the next field's leading 1 or 5 would stand.
  FileBytes& End() { return Int16(0); }
  // After one string field and End, Count is at offset 28, the record size at 30 and the first
  // record at 32. Records are all zeros. The product must not be negative, since it is converted
  // to an unsigned length.
  FileBytes& Cards(int count, int record_size) {
    Int16(count).Int16(record_size);
    bytes.insert(bytes.end(), static_cast<std::size_t>(count * record_size), 0);
    return *this;
  }
};

class CardFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test_support::MakeReachableDir("vellix-card-file-");
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    // TearDown runs even when the assertion in SetUp failed, and then there is no directory to
    // remove.
    if (dir.empty()) return;
    // A test may have taken away write permission on the directory, without which its entries
    // could not be removed.
    fs::permissions(dir, fs::perms::owner_all);
    fs::remove_all(dir);
  }

  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = (dir / name).string();
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // the path is used. A file of that name is overwritten.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  static Bytes Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    // Directory iteration has no fixed order; sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir;
};

TEST_F(CardFileTest, ReadingChecksTheLayout) {
  // Most bad layouts break one rule and keep the others. The negative field size has -3 + 5 = 2,
  // equal to the form's size, so the sum alone would not reject it. The field of no size has Len
  // -1, so Len + 1 = 0 fits its size. The negative form size is matched by record size 0xFFFF, the
  // same two bytes.
  struct Case {
    const char* name;
    Bytes bytes;
    std::string_view outcome;
  } cases[] = {
      {"the smallest useful file",
       FileBytes().Form(21).StringField(21, 20).End().Cards(0, 21).bytes, ""},
      {"one card", FileBytes().Form(21).StringField(21, 20).End().Cards(1, 21).bytes, ""},
      {"a form without fields", FileBytes().Form(0).End().Cards(0, 0).bytes, ""},
      {"a string field longer than needed",
       FileBytes().Form(30).StringField(30, 20).End().Cards(1, 30).bytes, ""},
      {"empty", Bytes{}, kFormatError},
      {"three bytes", Bytes{0x66, 0x38, 0x29}, kFormatError},
      {"wrong signature", Bytes{0x66, 0x38, 0x29, 0x11, 0, 0}, kFormatError},
      {"signature alone", FileBytes().bytes, kReadError},
      {"no card block", FileBytes().Form(21).StringField(21, 20).End().bytes, kReadError},
      {"bytes after the last record",
       FileBytes().Form(21).StringField(21, 20).End().Cards(1, 21).Int16(0).bytes, ""},
      {"record size other than the form's",
       FileBytes().Form(21).StringField(21, 20).End().Cards(0, 22).bytes, kFormatError},
      {"form size other than the fields' sum",
       FileBytes().Form(22).StringField(21, 20).End().Cards(0, 22).bytes, kFormatError},
      {"string field shorter than Len + 1",
       FileBytes().Form(20).StringField(20, 20).End().Cards(0, 20).bytes, kFormatError},
      {"string field of no size", FileBytes().Form(0).StringField(0, -1).End().Cards(0, 0).bytes,
       kFormatError},
      {"negative field size",
       FileBytes().Form(2).StringField(-3, 2).Slider(5).End().Cards(0, 2).bytes, kFormatError},
      {"slider of one byte", FileBytes().Form(1).Slider(1).End().Cards(0, 1).bytes, kFormatError},
      {"negative form size", FileBytes().Form(-1).End().Cards(0, 0xFFFF).bytes, kFormatError},
  };
  for (const auto& c : cases) {
    const std::string path = Write("case.crd", c.bytes);
    CardFile file;
    EXPECT_EQ(ReadCardFile(path, file), c.outcome) << c.name;
    EXPECT_EQ(Read(path), c.bytes) << c.name << ": the file was changed";
  }
  // The record cut short: the last card reads as zeros and the read fails.
  Bytes cut = FileBytes().Form(21).StringField(21, 20).End().Cards(2, 21).bytes;
  // The file shrinks from 32 + 2 * 21 = 74 bytes to 69, leaving 16 of the last record's 21 bytes.
  cut.resize(cut.size() - 5);
  CardFile file;
  EXPECT_EQ(ReadCardFile(Write("cut.crd", cut), file), kReadError);
}

TEST_F(CardFileTest, MissingFileAndDirectoryCannotBeOpened) {
  CardFile file;
  EXPECT_EQ(ReadCardFile((dir / "missing.crd").string(), file), kCannotOpen);
  EXPECT_EQ(ReadCardFile(dir.string(), file), kCannotOpen);
}

TEST_F(CardFileTest, SavingReplacesTheFileWholeAndKeepsItsPermissions) {
  const Bytes original = FileBytes().Form(21).StringField(21, 20).End().Cards(2, 21).bytes;
  const std::string path = Write("cards.crd", original);
  ::chmod(path.c_str(), 0640);
  CardFile file;
  ASSERT_EQ(ReadCardFile(path, file), "");
  ASSERT_EQ(file.cards->Count, 2);
  file.cards->Delete();
  ASSERT_EQ(WriteCardFile(path, *file.form, *file.cards), "");
  const Bytes saved = Read(path);
  // One record of 21 bytes is gone and nothing else changed in length.
  EXPECT_EQ(saved.size(), original.size() - 21);
  EXPECT_EQ(saved[28], 1);  // Count
  struct stat info {};
  ::stat(path.c_str(), &info);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // The saved file is the sole entry, so no temporary file stays behind.
  EXPECT_EQ(Entries(), std::vector<std::string>{"cards.crd"});
}

TEST_F(CardFileTest, UnchangedFileIsWrittenBackByteForByte) {
  Bytes original = FileBytes().Form(21).StringField(21, 20).End().Cards(3, 21).bytes;
  // Offset 32 is the first record's length byte, still 0, so this character lies beyond the
  // string's end. It must survive the save all the same.
  original[33] = 'x';
  const std::string path = Write("cards.crd", original);
  Bytes with_tail = original;
  with_tail.push_back(0xEE);  // bytes after the last record are dropped
  Write("cards.crd", with_tail);
  CardFile file;
  ASSERT_EQ(ReadCardFile(path, file), "");
  ASSERT_EQ(WriteCardFile(path, *file.form, *file.cards), "");
  EXPECT_EQ(Read(path), original);
}

TEST_F(CardFileTest, SavingThroughALinkReplacesTheFileItPointsTo) {
  const Bytes original = FileBytes().Form(21).StringField(21, 20).End().Cards(1, 21).bytes;
  const std::string target = Write("real.crd", original);
  const std::string link = (dir / "link.crd").string();
  // The link's target is relative and resolves against the link's own directory, not the working
  // directory.
  fs::create_symlink("real.crd", link);
  CardFile file;
  ASSERT_EQ(ReadCardFile(link, file), "");
  file.cards->CurrentRecord()[1] = 'Z';
  ASSERT_EQ(WriteCardFile(link, *file.form, *file.cards), "");
  // Renaming a new file over the link's own name would have turned it into a regular file.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Read(target)[33], 'Z');
}

TEST_F(CardFileTest, SaveFailures) {
  const Bytes original = FileBytes().Form(21).StringField(21, 20).End().Cards(1, 21).bytes;
  const std::string path = Write("cards.crd", original);
  CardFile file;
  ASSERT_EQ(ReadCardFile(path, file), "");
  // A device is written in place: the disk-full device fails the write.
  EXPECT_EQ(WriteCardFile("/dev/full", *file.form, *file.cards), kWriteError);
  // A directory that does not exist takes no file.
  EXPECT_EQ(WriteCardFile((dir / "no" / "cards.crd").string(), *file.form, *file.cards),
            kCannotCreate);
  // A directory in the way of the name.
  fs::create_directory(dir / "sub.crd");
  EXPECT_EQ(WriteCardFile((dir / "sub.crd").string(), *file.form, *file.cards), kCannotCreate);
  // Removed so that the listing below shows only what the failed saves left.
  fs::remove(dir / "sub.crd");
  EXPECT_EQ(Read(path), original);
  EXPECT_EQ(Entries(), std::vector<std::string>{"cards.crd"});
}

TEST_F(CardFileTest, RemovedFileIsCreatedAgain) {
  const Bytes original = FileBytes().Form(21).StringField(21, 20).End().Cards(1, 21).bytes;
  const std::string path = Write("cards.crd", original);
  CardFile file;
  ASSERT_EQ(ReadCardFile(path, file), "");
  // The save has only the form and cards in memory to work from.
  fs::remove(path);
  ASSERT_EQ(WriteCardFile(path, *file.form, *file.cards), "");
  EXPECT_EQ(Read(path), original);
}

// Root writes into any directory: the save then runs in a child that has
// given up root, so that the directory's protection holds.
TEST_F(CardFileTest, DirectoryThatTakesNoNewFileIsWrittenInPlace) {
  const test_support::Unprivileged nobody;
  if (!nobody.WhyNot().empty()) GTEST_SKIP() << nobody.WhyNot();
  const Bytes original = FileBytes().Form(21).StringField(21, 20).End().Cards(1, 21).bytes;
  const std::string path = Write("cards.crd", original);
  CardFile file;
  ASSERT_EQ(ReadCardFile(path, file), "");
  file.cards->CurrentRecord()[1] = 'Q';
  ::chmod(path.c_str(), 0666);
  // Nobody may write to the directory now, so no file can be created in it, while others can still
  // reach the existing file, which mode 0666 lets them write.
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                           fs::perms::others_exec);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, which skips the test framework's cleanup and the fixture's
  // TearDown; these belong to the parent. Status 2 means root could not be given up, 1 that the
  // save failed.
  if (child == 0) {
    if (!nobody.Become()) ::_exit(2);
    ::_exit(WriteCardFile(path, *file.form, *file.cards).empty() ? 0 : 1);
  }
  int status = 0;
  // Waiting comes first, as the file may be read only once the child has finished writing.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Read(path)[33], 'Q');
  EXPECT_EQ(Entries(), std::vector<std::string>{"cards.crd"});
}

}  // namespace
}  // namespace vellix
