#include "cards/card_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <vector>

#include "forms/string_field.h"
#include "tests/support/unprivileged.h"

namespace vellix {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Card file bytes, written item by item.
struct FileBytes {
  Bytes bytes = {0x66, 0x38, 0x29, 0x10};

  FileBytes& Int16(int v) {
    bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    return *this;
  }
  FileBytes& Form(int size) { return Int16(2).Int16(2).Int16(79).Int16(24).Int16(size); }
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
  FileBytes& End() { return Int16(0); }
  FileBytes& Cards(int count, int record_size) {
    Int16(count).Int16(record_size);
    bytes.insert(bytes.end(), static_cast<std::size_t>(count * record_size), 0);
    return *this;
  }
};

FileOutcome Save(const std::string& path, const CardFile& file) {
  return WriteCardFile(path, *file.form, *file.cards).message;
}

class CardFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test_support::MakeReachableDir("vellix-card-file-");
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    if (dir.empty()) return;
    fs::permissions(dir, fs::perms::owner_all);
    fs::remove_all(dir);
  }

  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  static Bytes Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // What a save of these cards writes, found by a save to another name.
  Bytes SavedBytes(const CardFile& file) {
    const std::string reference = (dir / "reference.crd").string();
    EXPECT_EQ(Save(reference, file), "");
    const Bytes saved = Read(reference);
    fs::remove(reference);
    return saved;
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir;
};

TEST_F(CardFileTest, ReadingChecksTheLayout) {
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
  cut.erase(cut.end() - 5, cut.end());
  CardFile file;
  EXPECT_EQ(ReadCardFile(Write("cut.crd", cut), file), kReadError);
}

TEST_F(CardFileTest, MissingFileAndDirectoryCannotBeOpened) {
  CardFile file;
  EXPECT_EQ(ReadCardFile((dir / "missing.crd").string(), file), kCannotOpen);
  EXPECT_EQ(ReadCardFile(dir.string(), file), kCannotOpen);
  // A pipe without a writer is refused at once, also by a program that
  // only reads; the child is ended should its open wait.
  const std::string pipe = (dir / "pipe.crd").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const CardFileAccess access : {CardFileAccess::kForUpdate, CardFileAccess::kToRead}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::alarm(10);
      CardFile piped;
      ::_exit(ReadCardFile(pipe, piped, access) == kCannotOpen ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (access == CardFileAccess::kToRead ? "to read" : "for update");
  }
}

TEST_F(CardFileTest, SavingReplacesTheFileWholeAndKeepsItsPermissions) {
  const Bytes original = FileBytes().Form(21).StringField(21, 20).End().Cards(2, 21).bytes;
  const std::string path = Write("cards.crd", original);
  ::chmod(path.c_str(), 0640);
  CardFile file;
  ASSERT_EQ(ReadCardFile(path, file), "");
  ASSERT_EQ(file.cards->Count, 2);
  file.cards->Delete();
  ASSERT_EQ(Save(path, file), "");
  const Bytes saved = Read(path);
  EXPECT_EQ(saved.size(), original.size() - 21);
  EXPECT_EQ(saved[28], 1);  // Count
  struct stat info {};
  ::stat(path.c_str(), &info);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(), std::vector<std::string>{"cards.crd"});
}

TEST_F(CardFileTest, UnchangedFileIsWrittenBackByteForByte) {
  Bytes original = FileBytes().Form(21).StringField(21, 20).End().Cards(3, 21).bytes;
  original[33] = 'x';
  const std::string path = Write("cards.crd", original);
  Bytes with_tail = original;
  with_tail.push_back(0xEE);  // bytes after the last record are dropped
  Write("cards.crd", with_tail);
  CardFile file;
  ASSERT_EQ(ReadCardFile(path, file), "");
  ASSERT_EQ(Save(path, file), "");
  EXPECT_EQ(Read(path), original);
}

TEST_F(CardFileTest, SavingThroughALinkReplacesTheFileItPointsTo) {
  const Bytes original = FileBytes().Form(21).StringField(21, 20).End().Cards(1, 21).bytes;
  const std::string target = Write("real.crd", original);
  const std::string link = (dir / "link.crd").string();
  fs::create_symlink("real.crd", link);
  CardFile file;
  ASSERT_EQ(ReadCardFile(link, file), "");
  file.cards->CurrentRecord()[1] = 'Z';
  ASSERT_EQ(Save(link, file), "");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Read(target)[33], 'Z');
}

TEST_F(CardFileTest, SaveFailures) {
  const Bytes original = FileBytes().Form(21).StringField(21, 20).End().Cards(1, 21).bytes;
  const std::string path = Write("cards.crd", original);
  CardFile file;
  ASSERT_EQ(ReadCardFile(path, file), "");
  // Only a regular file takes cards: a device, a pipe (whose open must not
  // wait for a reader), a socket and a folder are refused untouched.
  EXPECT_EQ(Save("/dev/full", file), kCannotCreate);
  const std::string pipe = (dir / "pipe.crd").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(Save(pipe, file), kCannotCreate);
  fs::remove(pipe);
  const std::string socket_name = (dir / "socket.crd").string();
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_name.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(Save(socket_name, file), kCannotCreate);
  ::close(listener);
  fs::remove(socket_name);
  // A directory that does not exist takes no file.
  EXPECT_EQ(Save((dir / "no" / "cards.crd").string(), file), kCannotCreate);
  // A directory in the way of the name.
  fs::create_directory(dir / "sub.crd");
  EXPECT_EQ(Save((dir / "sub.crd").string(), file), kCannotCreate);
  fs::remove(dir / "sub.crd");
  EXPECT_EQ(Read(path), original);
  EXPECT_EQ(Entries(), std::vector<std::string>{"cards.crd"});
}

TEST_F(CardFileTest, RemovedFileIsCreatedAgain) {
  const Bytes original = FileBytes().Form(21).StringField(21, 20).End().Cards(1, 21).bytes;
  const std::string path = Write("cards.crd", original);
  CardFile file;
  ASSERT_EQ(ReadCardFile(path, file), "");
  fs::remove(path);
  ASSERT_EQ(Save(path, file), "");
  EXPECT_EQ(Read(path), original);
}

// The outcome of a save as a child's exit code, and back.
int Code(FileOutcome outcome) {
  if (outcome.empty()) return 0;
  if (outcome == kCannotCreate) return 1;
  if (outcome == kWriteError) return 2;
  return 3;
}
FileOutcome Outcome(int code) {
  switch (code) {
    case 0:
      return "";
    case 1:
      return kCannotCreate;
    case 2:
      return kWriteError;
  }
  return "(the child did not end normally)";
}

// Runs `work` in a child process, as `user` when given; the outcome that it
// returns. Root passes every permission bit, so the protection of a
// directory holds only for a child that has given root up.
FileOutcome InChild(const std::function<FileOutcome()>& work,
                    const test_support::Unprivileged* user = nullptr) {
  const pid_t child = ::fork();
  if (child < 0) return "(no child)";
  if (child == 0) {
    if (user != nullptr && !user->Become()) ::_exit(4);
    ::_exit(Code(work()));
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return Outcome(-1);
  return Outcome(WEXITSTATUS(status));
}

// Cards whose records differ from each other, so that a mixture of two
// saves, or one cut short, shows.
Bytes NumberedCards(int count, int record_size) {
  FileBytes file;
  file.Form(record_size).StringField(record_size, record_size - 1).End();
  file.Int16(count).Int16(record_size);
  for (int i = 0; i < count; ++i) {
    const std::string value = "card " + std::to_string(i);
    file.bytes.push_back(static_cast<uint8_t>(value.size()));
    file.bytes.insert(file.bytes.end(), value.begin(), value.end());
    file.bytes.insert(file.bytes.end(), static_cast<std::size_t>(record_size) - 1 - value.size(),
                      0);
  }
  return file.bytes;
}

// Sets the temporary directory of the process for the test's while.
class TemporaryDirectory {
 public:
  explicit TemporaryDirectory(const std::string& dir) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  ~TemporaryDirectory() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST_F(CardFileTest, FileThatNobodyMayWriteIsNeitherOpenedNorReplacedAlsoByRoot) {
  const Bytes original = NumberedCards(2, 21);
  CardFile file;
  ASSERT_EQ(ReadCardFile(Write("source.crd", original), file), "");
  file.cards->Next();
  for (const mode_t mode : {0444, 0555, 0400, 0000}) {
    const std::string path = Write("read-only.crd", original);
    ::chmod(path.c_str(), mode);
    CardFile again;
    EXPECT_EQ(ReadCardFile(path, again), kCannotOpen) << std::oct << mode;
    EXPECT_EQ(Save(path, file), kCannotCreate) << std::oct << mode;
    // Readable again first, as a tester who is not root may not read mode 0.
    ::chmod(path.c_str(), 0644);
    EXPECT_EQ(Read(path), original) << std::oct << mode;
    EXPECT_EQ(Entries(), (std::vector<std::string>{"read-only.crd", "source.crd"}));
  }
}

TEST_F(CardFileTest, FileWithHardLinksIsOverwrittenSoThatEveryNameSeesTheNewCards) {
  const Bytes original = NumberedCards(3, 21);
  const std::string path = Write("cards.crd", original);
  const std::string other = (dir / "other.crd").string();
  ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
  fs::create_directory(dir / "tmp");
  const TemporaryDirectory tmp((dir / "tmp").string());
  CardFile file;
  ASSERT_EQ(ReadCardFile(path, file), "");
  file.cards->Next();
  const Bytes saved = SavedBytes(file);
  ASSERT_NE(saved, original);

  struct stat before {};
  ::stat(path.c_str(), &before);
  ASSERT_EQ(Save(path, file), "");
  EXPECT_EQ(Read(path), saved);
  EXPECT_EQ(Read(other), saved);
  struct stat after {};
  ::stat(path.c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"cards.crd", "other.crd", "tmp"}));
  EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the copy of the old file was left";
}

TEST_F(CardFileTest, TemporaryNameOfALongFileNameIsShortenedToFit) {
  const Bytes original = NumberedCards(1, 21);
  const std::string name = std::string(240, 'n') + ".crd";
  const std::string path = Write(name, original);
  CardFile file;
  ASSERT_EQ(ReadCardFile(path, file), "");
  file.cards->CurrentRecord()[1] = 'Z';
  ASSERT_EQ(Save(path, file), "");
  EXPECT_EQ(Read(path)[33], 'Z');
  EXPECT_EQ(Entries(), std::vector<std::string>{name});
}

TEST_F(CardFileTest, SuccessfulSaveRemovesItsOwnLeftoversThatAreOldAndNotInUse) {
  const Bytes original = NumberedCards(1, 21);
  const std::string path = Write("cards.crd", original);
  const auto leftover = [&](const std::string& name, int hours_old, uid_t owner = 0) {
    const std::string file = Write(name, Bytes{1, 2, 3});
    const struct timeval times[2] = {{::time(nullptr) - hours_old * 3600 - 60, 0},
                                     {::time(nullptr) - hours_old * 3600 - 60, 0}};
    ::utimes(file.c_str(), times);
    if (owner != 0) (void)::chown(file.c_str(), owner, owner);
    return file;
  };
  leftover(".cards.crd.vellix-saving-AAAAAA", 2);
  leftover(".cards.crd.vellix-saving-BBBBBB", 0);  // may be a save running now
  // A save that is still running holds a lock on its file.
  const int held = ::open(leftover(".cards.crd.vellix-saving-CCCCCC", 2).c_str(), O_RDWR);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &lock), 0);
  leftover(".other.crd.vellix-saving-DDDDDD", 2);
  leftover(".cards.crd.vellix-saving-EEEEEEE", 2);
  leftover("cards.crd.vellix-saving-FFFFFF", 2);
  // Only root can give a file to another user; other testers leave that case out.
  const bool as_root = ::geteuid() == 0;
  if (as_root) leftover(".cards.crd.vellix-saving-GGGGGG", 2, 65534);  // another user's
  CardFile file;
  ASSERT_EQ(ReadCardFile(path, file), "");
  ASSERT_EQ(Save(path, file), "");
  ::close(held);
  std::vector<std::string> kept = {
      ".cards.crd.vellix-saving-BBBBBB",  ".cards.crd.vellix-saving-CCCCCC",
      ".cards.crd.vellix-saving-EEEEEEE", ".cards.crd.vellix-saving-GGGGGG",
      ".other.crd.vellix-saving-DDDDDD",  "cards.crd",
      "cards.crd.vellix-saving-FFFFFF"};
  if (!as_root) kept.erase(kept.begin() + 3);
  EXPECT_EQ(Entries(), kept);
}

// A process killed while it overwrites a file in place: at every moment
// either the old or the new cards are whole at the name, or the copy of the
// old file beside it is, where later programs find it.
TEST_F(CardFileTest, KilledInPlaceSaveLeavesAWholeFileOrAWholeCopy) {
  const Bytes original = NumberedCards(20000, 501);
  const std::string path = Write("cards.crd", original);
  ASSERT_EQ(::link(path.c_str(), (dir / "other.crd").c_str()), 0);
  const fs::path tmp = dir / "tmp";
  fs::create_directory(tmp);
  const TemporaryDirectory tmpdir(tmp.string());
  CardFile file;
  ASSERT_EQ(ReadCardFile(path, file), "");
  file.cards->Next();
  const Bytes saved = SavedBytes(file);

  const auto named = [&](const std::string& start) {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().filename().string().rfind(start, 0) == 0) found.push_back(e.path());
    }
    return found;
  };
  const auto copies = [&] { return named(".cards.crd.vellix-old-"); };
  // A copy while it is written has a name that no finder takes.
  const auto partial = [&] { return named(".cards.crd.vellix-copying-"); };
  // The first card's bytes differ between the old and the new cards.
  const auto changed = [&] {
    std::array<uint8_t, 100> head{};
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(head.data()), head.size());
    return !std::equal(head.begin(), head.end(), original.begin());
  };
  // When the kill comes: while the copy is being made, and once the file
  // itself has begun to change.
  const struct {
    const char* name;
    std::function<bool()> reached;
  } moments[] = {
      {"copying", [&] { return !partial().empty(); }},
      {"copied", [&] { return !copies().empty(); }},
      {"overwriting", changed},
  };
  for (const auto& moment : moments) {
    Write("cards.crd", original);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(Code(Save(path, file)));
    bool hit = false;
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
      if (moment.reached()) {
        ::kill(child, SIGKILL);
        hit = true;
        ::waitpid(child, &status, 0);
        break;
      }
    }
    const Bytes now = Read(path);
    const std::vector<fs::path> kept = copies();
    if (now != original && now != saved) {
      ASSERT_EQ(kept.size(), 1u) << moment.name << ": the file is damaged and no copy is kept";
      EXPECT_EQ(Read(kept[0].string()), original) << moment.name;
    }
    // A later program finds the copy by the file it belongs to, and only a
    // whole one.
    const std::string found = FindKeptCopy(path);
    EXPECT_EQ(found, kept.empty() ? "" : kept[0].string()) << moment.name;
    if (!found.empty()) {
      EXPECT_EQ(Read(found), original) << moment.name << ": named, not whole";
    }
    // The child may have ended before the moment was seen; then it saved.
    EXPECT_TRUE(hit || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << moment.name;
    EXPECT_EQ(Read((dir / "other.crd").string()), now) << moment.name;
    // The next save that succeeds removes what this one left.
    ASSERT_EQ(Save(path, file), "") << moment.name;
    EXPECT_EQ(Entries(), (std::vector<std::string>{"cards.crd", "other.crd", "tmp"}))
        << moment.name;
  }
}

// Only a copy that can be trusted is named as the cards before a save that
// did not finish: one of the user's own, that nobody else may write, that
// holds a whole card file. A save that succeeds removes the older copies of
// its file that the user owns, wherever they are.
TEST_F(CardFileTest, KeptCopiesAreNamedOnlyWhenTheyCanBeTrusted) {
  const Bytes original = NumberedCards(50, 21);
  const std::string path = Write("cards.crd", original);
  ::chmod(path.c_str(), 0600);
  const fs::path state = dir / "state";
  ::setenv("XDG_STATE_HOME", state.c_str(), 1);
  fs::create_directories(state / "vellix");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  const std::string mark =
      ".vellix-old-" + std::to_string(info.st_dev) + "-" + std::to_string(info.st_ino) + "-";
  const std::string beside = (dir / (".cards.crd" + mark + "AAAAAA")).string();
  const std::string in_state = (state / "vellix" / ("cards.crd" + mark + "AAAAAA")).string();
  const std::string in_var_tmp = "/var/tmp/cards.crd" + mark + "AAAAAA";
  const Bytes half(original.begin(), original.begin() + static_cast<long>(original.size() / 2));
  const bool root = ::geteuid() == 0;
  const test_support::Unprivileged nobody;
  const struct {
    const char* name;
    std::string copy;
    Bytes bytes;
    unsigned mode;
    bool others;  // owned by another user
    bool found;
  } cases[] = {
      {"whole, the user's, 0600", beside, original, 0600, false, true},
      {"whole, readable by all", beside, original, 0644, false, true},
      {"in the state folder", in_state, original, 0600, false, true},
      {"in /var/tmp", in_var_tmp, original, 0600, false, true},
      {"empty: killed as it began", beside, {}, 0600, false, false},
      {"cut short", in_var_tmp, half, 0600, false, false},
      {"writable by the group", beside, original, 0620, false, false},
      {"writable by others", in_var_tmp, original, 0602, false, false},
      {"planted by another user", in_var_tmp, original, 0600, true, false},
  };
  for (const auto& c : cases) {
    if (c.others && (!root || !nobody.WhyNot().empty())) {
      std::cout << "skipped \"" << c.name << "\": needs root and the user nobody\n";
      continue;
    }
    {
      std::ofstream out(c.copy, std::ios::binary);
      out.write(reinterpret_cast<const char*>(c.bytes.data()),
                static_cast<std::streamsize>(c.bytes.size()));
    }
    ::chmod(c.copy.c_str(), c.mode);
    if (c.others) {
      ASSERT_EQ(::chown(c.copy.c_str(), nobody.Uid(), nobody.Gid()), 0);
    }
    EXPECT_EQ(FindKeptCopy(path), c.found ? c.copy : "") << c.name;
    fs::remove(c.copy);
  }

  // Stale copies: the user's own, whole or not, in every place, and one of
  // another user's, which stays.
  CardFile file;
  ASSERT_EQ(ReadCardFile(path, file), "");
  const std::string partial_copy = (state / "vellix" /
                                    ("cards.crd.vellix-copying-" + std::to_string(info.st_dev) +
                                     "-" + std::to_string(info.st_ino) + "-BBBBBB"))
                                       .string();
  for (const std::string& copy : {beside, in_state, in_var_tmp, partial_copy}) {
    std::ofstream(copy, std::ios::binary)
        .write(reinterpret_cast<const char*>(original.data()),
               static_cast<std::streamsize>(original.size()));
    ::chmod(copy.c_str(), 0600);
  }
  const std::string theirs = "/var/tmp/cards.crd" + mark + "CCCCCC";
  if (root && nobody.WhyNot().empty()) {
    std::ofstream(theirs) << "x";
    ASSERT_EQ(::chown(theirs.c_str(), nobody.Uid(), nobody.Gid()), 0);
  }
  ASSERT_EQ(FindKeptCopy(path), beside);
  ASSERT_EQ(Save(path, file), "");
  for (const std::string& copy : {beside, in_state, in_var_tmp, partial_copy}) {
    EXPECT_FALSE(fs::exists(copy)) << copy << " outlived a save that succeeded";
  }
  if (root && nobody.WhyNot().empty()) {
    EXPECT_TRUE(fs::exists(theirs)) << "another user's file removed";
    fs::remove(theirs);
  }
  EXPECT_EQ(FindKeptCopy(path), "");
  ::unsetenv("XDG_STATE_HOME");
}

// A write that fails once the copy is made and the space is reserved (here
// a file-size limit that comes while the save runs): the old contents are
// written back from the copy, and when even that fails, the copy is kept
// and named.
TEST_F(CardFileTest, InPlaceWriteThatFailsLateGivesTheOldContentsBack) {
  const Bytes original = NumberedCards(20000, 501);
  const fs::path tmp = dir / "tmp";
  fs::create_directory(tmp);
  const TemporaryDirectory tmpdir(tmp.string());
  const std::string path = (dir / "cards.crd").string();
  constexpr int kKeptAndNamed = 5;
  // A hard-linked file in a folder that takes new files keeps its copy
  // beside it.
  const auto copies = [&] {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().filename().string().rfind(".cards.crd.vellix-old-", 0) == 0) {
        found.push_back(e.path());
      }
    }
    return found;
  };
  const struct {
    const char* name;
    rlim_t limit;
    int code;  // the child's: 2 "Disk write error", kKeptAndNamed with the copy named
  } cases[] = {
      {"the old contents fit under the limit", original.size() + 1000, 2},
      {"the old contents do not fit either", original.size() - 1000, kKeptAndNamed},
  };
  for (const auto& c : cases) {
    bool conclusive = false;
    // The limit must come between the copy and the end of the overwrite;
    // a save that was over first tells nothing, and is tried again.
    for (int attempt = 0; attempt < 5 && !conclusive; ++attempt) {
      for (const auto& e : fs::directory_iterator(tmp)) fs::remove(e.path());
      for (const auto& copy : copies()) fs::remove(copy);
      fs::remove(dir / "other.crd");
      Write("cards.crd", original);
      ASSERT_EQ(::link(path.c_str(), (dir / "other.crd").c_str()), 0);
      CardFile file;
      ASSERT_EQ(ReadCardFile(path, file), "");
      for (int i = 0; i < 100; ++i) file.cards->Insert();
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const SaveOutcome outcome = WriteCardFile(path, *file.form, *file.cards);
        const bool named =
            outcome.kept_copy.rfind((dir / ".cards.crd.vellix-old-").string(), 0) == 0;
        ::_exit(outcome.message == kWriteError && named ? kKeptAndNamed : Code(outcome.message));
      }
      const auto copied = [&] {
        for (const auto& copy : copies()) {
          if (fs::file_size(copy) == original.size()) return true;
        }
        return false;
      };
      int status = 0;
      while (::waitpid(child, &status, WNOHANG) == 0 && !copied()) {
      }
      if (::waitpid(child, &status, WNOHANG) == 0) {
        ::kill(child, SIGSTOP);
        const rlimit limit{c.limit, c.limit};
        ::prlimit(child, RLIMIT_FSIZE, &limit, nullptr);
        ::kill(child, SIGCONT);
        ::waitpid(child, &status, 0);
      }
      ASSERT_TRUE(WIFEXITED(status)) << c.name;
      if (WEXITSTATUS(status) == 0) continue;
      conclusive = true;
      EXPECT_EQ(WEXITSTATUS(status), c.code) << c.name;
      const std::vector<fs::path> kept = copies();
      if (c.code == kKeptAndNamed) {
        ASSERT_EQ(kept.size(), 1u) << c.name;
        EXPECT_EQ(Read(kept[0].string()), original) << c.name;
      } else {
        EXPECT_EQ(Read(path), original) << c.name;
        EXPECT_TRUE(kept.empty()) << c.name << ": the copy was left";
      }
    }
    EXPECT_TRUE(conclusive) << c.name << ": every save was over before the limit came";
  }
}

// A tmpfs of 64 KiB at `at`, unmounted when it goes.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& at) : at_(at) {
    fs::create_directory(at);
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) {
      why_not_ = std::string("a small tmpfs cannot be mounted here: ") + std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (why_not_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  const std::string& WhyNot() const { return why_not_; }
  // Fills what is left of it with the file "filler".
  void Fill() const {
    std::ofstream filler(at_ / "filler", std::ios::binary);
    const std::vector<char> block(1024, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }

 private:
  fs::path at_;
  std::string why_not_;
};

// A hard-linked card file on a full disk: the copy beside it fails for want
// of room, and the state folder on another file system takes it.
TEST_F(CardFileTest, AFullDiskBesideSendsTheCopyToTheStateFolder) {
  const fs::path small = dir / "small";
  const SmallDisk disk(small);
  if (!disk.WhyNot().empty()) GTEST_SKIP() << disk.WhyNot();
  const Bytes original = NumberedCards(200, 41);
  const std::string path = (small / "cards.crd").string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(original.data()),
             static_cast<std::streamsize>(original.size()));
  ASSERT_EQ(::link(path.c_str(), (small / "other.crd").c_str()), 0);
  disk.Fill();
  const fs::path state = dir / "state";
  ::setenv("XDG_STATE_HOME", state.c_str(), 1);
  CardFile file;
  ASSERT_EQ(ReadCardFile(path, file), "");
  file.cards->Delete();
  const Bytes saved = SavedBytes(file);
  EXPECT_EQ(Save(path, file), "");
  ::unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(Read(path), saved);
  EXPECT_EQ(Read((small / "other.crd").string()), saved);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(small)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"cards.crd", "filler", "other.crd"}));
  EXPECT_TRUE(fs::is_empty(state / "vellix")) << "the copy stayed after the save";
}

// A card file that its user may write, in a directory that the user may not
// write: it is saved in place. Root passes every permission bit, so the
// saves run in children that have given root up, as nobody.
class InPlaceSaveTest : public CardFileTest {
 protected:
  void SetUp() override {
    CardFileTest::SetUp();
    if (!nobody.WhyNot().empty()) GTEST_SKIP() << nobody.WhyNot();
    tmp = dir / "tmp";
    fs::create_directory(tmp);
    ASSERT_EQ(::chown(tmp.c_str(), nobody.Uid(), nobody.Gid()), 0);
    ::chmod(dir.c_str(), 0755);
  }

  // Writes the card file into `where`, writable by everyone, and closes
  // `where` to new files.
  std::string Place(const fs::path& where, const Bytes& bytes) {
    const std::string path = (where / "cards.crd").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    ::chmod(path.c_str(), 0666);
    ::chmod(where.c_str(), 0555);
    return path;
  }

  // Saves as nobody, with `prepare` run first in the child.
  FileOutcome SaveAsNobody(
      const std::string& path, const CardFile& file, const std::function<void()>& prepare = [] {}) {
    return InChild(
        [&] {
          ::setenv("TMPDIR", tmp.c_str(), 1);
          // What the programs do at their start.
          std::signal(SIGXFSZ, SIG_IGN);
          prepare();
          return Save(path, file);
        },
        &nobody);
  }

  const test_support::Unprivileged nobody;
  fs::path tmp;
};

TEST_F(InPlaceSaveTest, SavedWhereItStands) {
  const Bytes original = NumberedCards(3, 21);
  const std::string path = Place(dir, original);
  CardFile file;
  ASSERT_EQ(ReadCardFile(path, file), "");
  file.cards->CurrentRecord()[1] = 'Q';
  file.cards->Delete();
  struct stat before {};
  ::stat(path.c_str(), &before);
  EXPECT_EQ(SaveAsNobody(path, file), "");
  const Bytes now = Read(path);
  EXPECT_EQ(now.size(), original.size() - 21);
  EXPECT_EQ(now[28], 2);  // Count
  struct stat after {};
  ::stat(path.c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"cards.crd", "tmp"}));
  EXPECT_TRUE(fs::is_empty(tmp)) << "the copy of the old file was left";
}

TEST_F(InPlaceSaveTest, FailedSaveLeavesTheOldFileByteForByte) {
  const Bytes original = NumberedCards(100, 41);
  const auto limit = [](std::size_t bytes) {
    return [bytes] {
      const rlimit size{bytes, bytes};
      ::setrlimit(RLIMIT_FSIZE, &size);
    };
  };
  const struct {
    const char* name;
    int cards_after;  // cards added (or, negative, deleted) before the save
    std::function<void()> prepare;
    FileOutcome outcome;
  } cases[] = {
      {"the new cards beyond the file-size limit", 100, limit(original.size() + 1000), kWriteError},
      {"the copy of the old file beyond the file-size limit", -50, limit(original.size() - 1000),
       kCannotCreate},
      {"no temporary directory", 0, [] { ::setenv("TMPDIR", "/nonexistent/tmp", 1); },
       kCannotCreate},
  };
  for (const auto& c : cases) {
    ::chmod(dir.c_str(), 0755);
    const std::string path = Place(dir, original);
    CardFile file;
    ASSERT_EQ(ReadCardFile(path, file), "");
    for (int i = 0; i < c.cards_after; ++i) file.cards->Insert();
    for (int i = 0; i < -c.cards_after; ++i) file.cards->Delete();
    EXPECT_EQ(SaveAsNobody(path, file, c.prepare), c.outcome) << c.name;
    EXPECT_EQ(Read(path), original) << c.name;
    EXPECT_EQ(Entries(), (std::vector<std::string>{"cards.crd", "tmp"})) << c.name;
    EXPECT_TRUE(fs::is_empty(tmp)) << c.name;
  }
}

TEST_F(InPlaceSaveTest, FullDiskLeavesTheOldFileByteForByte) {
  const fs::path small = dir / "small";
  const SmallDisk disk(small);
  if (!disk.WhyNot().empty()) GTEST_SKIP() << disk.WhyNot();
  const Bytes original = NumberedCards(100, 41);
  const std::string path = Place(small, original);
  ::chmod(small.c_str(), 0755);
  disk.Fill();
  ::chmod(small.c_str(), 0555);
  CardFile file;
  ASSERT_EQ(ReadCardFile(path, file), "");
  for (int i = 0; i < 100; ++i) file.cards->Insert();
  EXPECT_EQ(SaveAsNobody(path, file), kWriteError);
  EXPECT_EQ(Read(path), original);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(small)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"cards.crd", "filler"}));
  EXPECT_TRUE(fs::is_empty(tmp));
}

}  // namespace
}  // namespace vellix
