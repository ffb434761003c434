// Opening and creating files, the failures of the file services as the
// system reports them, and FileStream's unbuffered transfers.
#include "streams/file_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "streams/buffered_file_stream.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

namespace vellix {
namespace {

using streams_test::Exists;
using streams_test::FileSize;
using streams_test::OpenDescriptorCount;
using streams_test::Pattern;
using streams_test::ReadWhole;
using streams_test::WriteWhole;

using Bytes = std::vector<uint8_t>;

class FileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.ok()); }
  streams_test::TempDir dir;
};

// Both kinds must fail the same way: Status the system's number, Handle -1,
// zeros from Read, -1 from GetPos, nothing created and no descriptor kept.
void ExpectFailedOpen(Stream& s, int16_t handle, int16_t code, const std::string& what) {
  if (code != 0) {
    EXPECT_EQ(s.Status, code) << what;
  } else {
    EXPECT_NE(s.Status, 0) << what;
  }
  EXPECT_EQ(handle, -1) << what;
  const int16_t first = s.Status;
  uint8_t bytes[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  s.Read(bytes, 4);
  EXPECT_EQ(Bytes(bytes, bytes + 4), Bytes(4, 0)) << what;
  EXPECT_EQ(s.GetPos(), -1) << what;
  s.Write("x", 1);
  s.Flush();
  s.Truncate();
  EXPECT_EQ(s.Status, first) << what;
}

TEST_F(FileStreamTest, FailedOpensLeaveAStreamThatDoesNothing) {
  const std::string existing = dir.File("existing");
  ASSERT_TRUE(WriteWhole(existing, Pattern(10)));
  const std::string subdir = dir.File("subdir");
  ASSERT_EQ(::mkdir(subdir.c_str(), 0755), 0);
  const std::string pipe = dir.File("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  struct Case {
    const char* name;
    std::string path;
    uint16_t mode;
    int16_t code;  // 0: any non-zero code
  };
  const Case cases[] = {
      {"missing file", dir.File("missing"), 0x3D02, ENOENT},
      {"create in a missing directory", dir.File("missing/new"), 0x3C00, ENOENT},
      {"directory", subdir, 0x3D02, EISDIR},
      {"directory, create", subdir, 0x3C00, EISDIR},
      // Opened for reading and writing it would be read, and wait, for ever.
      {"named pipe", pipe, 0x3D02, EINVAL},
      // Refuses writing also to root: the program being run.
      // ETXTBSY, or EACCES where the program is not the user's to write.
      {"running program", "/proc/self/exe", 0x3D02, 0},
      {"empty name", "", 0x3D02, ENOENT},
      {"name with a zero byte", dir.File(std::string("existing\0x", 10)), 0x3D02, 0},
      {"other mode 0x3D01", existing, 0x3D01, 0},
      {"directory, read only", subdir, 0x3D00, EISDIR},
      {"other mode 0x3C02", existing, 0x3C02, 0},
      {"other mode 0", existing, 0x0000, 0},
  };
  const int descriptors = OpenDescriptorCount();
  for (const Case& c : cases) {
    {
      FileStream s(c.path, c.mode);
      ExpectFailedOpen(s, s.Handle, c.code, std::string("FileStream ") + c.name);
    }
    {
      BufferedFileStream s(c.path, c.mode, 16);
      ExpectFailedOpen(s, s.Handle, c.code, std::string("BufferedFileStream ") + c.name);
    }
    EXPECT_EQ(OpenDescriptorCount(), descriptors) << c.name;
  }
  EXPECT_FALSE(Exists(dir.File("missing")));
  EXPECT_EQ(ReadWhole(existing), Pattern(10)) << "a refused mode touches nothing";
}

// Permission bits stop open() only for a user without the right to pass
// them: the opens run as the test's own user, and then, as root, in a child
// that has given root up.
TEST_F(FileStreamTest, ReadOnlyFileFailsToOpenForWriting) {
  const std::string name = dir.File("read-only");
  ASSERT_TRUE(WriteWhole(name, Pattern(10)));
  ASSERT_EQ(::chmod(name.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  // Root passes the permission bits, but a file that nobody may write is
  // marked read-only: neither mode opens it, and creating does not cut it.
  for (uint16_t mode : {uint16_t{0x3D02}, uint16_t{0x3C00}}) {
    BufferedFileStream s(name, mode, 16);
    ExpectFailedOpen(s, s.Handle, EACCES, "as the test's own user, mode " + std::to_string(mode));
  }
  EXPECT_EQ(ReadWhole(name), Pattern(10));
  const test_support::Unprivileged nobody;
  if (!nobody.WhyNot().empty()) GTEST_SKIP() << nobody.WhyNot();
  EXPECT_EXIT(
      {
        if (!nobody.Become()) ::_exit(2);
        // Refused for the bits, not for a folder on the way that keeps it out.
        if (::access(name.c_str(), R_OK) != 0) ::_exit(3);
        for (uint16_t mode : {uint16_t{0x3D02}, uint16_t{0x3C00}}) {
          BufferedFileStream s(name, mode, 16);
          if (s.Status != EACCES || s.Handle != -1) ::_exit(1);
        }
        ::_exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadWhole(name), Pattern(10));
}

// Opening to read only is what a program that never writes the file needs:
// the file marked read-only opens, reads whole, and refuses every write.
TEST_F(FileStreamTest, ReadOnlyFileOpensToReadAndTakesNoWrite) {
  const std::string name = dir.File("read-only");
  ASSERT_TRUE(WriteWhole(name, Pattern(10)));
  ASSERT_EQ(::chmod(name.c_str(), 0444), 0);
  {
    BufferedFileStream s(name, 0x3D00, 16);
    ASSERT_EQ(s.Status, 0);
    uint8_t bytes[10] = {};
    s.Read(bytes, sizeof bytes);
    EXPECT_EQ(s.Status, 0);
    EXPECT_EQ(Bytes(bytes, bytes + 10), Pattern(10));
    s.SetPos(0, SeekOrigin::Start);
    s.Write(bytes, 4);
    s.Flush();
    EXPECT_NE(s.Status, 0) << "a write through a handle opened to read";
  }
  EXPECT_EQ(ReadWhole(name), Pattern(10));
}

TEST_F(FileStreamTest, ReadOnlySystemAttributeFailsToOpenEvenForRoot) {
  const char* name = "/sys/kernel/uevent_seqnum";
  if (::access(name, F_OK) != 0) GTEST_SKIP() << name << " is not there";
  BufferedFileStream s(name, 0x3D02, 16);
  ExpectFailedOpen(s, s.Handle, EACCES, name);
}

TEST_F(FileStreamTest, BufferOfZeroBytesIsRefusedWithoutTouchingTheFile) {
  const std::string existing = dir.File("existing");
  ASSERT_TRUE(WriteWhole(existing, Pattern(10)));
  struct Case {
    const char* name;
    std::string path;
    uint16_t mode;
  };
  const Case cases[] = {
      {"create", dir.File("new"), 0x3C00},
      {"create over existing", existing, 0x3C00},
      {"open existing", existing, 0x3D02},
  };
  for (const Case& c : cases) {
    BufferedFileStream s(c.path, c.mode, 0);
    ExpectFailedOpen(s, s.Handle, 0, c.name);
  }
  EXPECT_FALSE(Exists(dir.File("new")));
  EXPECT_EQ(ReadWhole(existing), Pattern(10));
}

TEST_F(FileStreamTest, CreateMakesANewFileWithTheUsualPermissions) {
  const std::string name = dir.File("new");
  const mode_t old_mask = ::umask(027);
  {
    BufferedFileStream s(name, 0x3C00, 16);
    EXPECT_EQ(s.Status, 0);
    EXPECT_GE(s.Handle, 0);
  }
  ::umask(old_mask);
  struct stat st;
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(st.st_size, 0);
}

TEST_F(FileStreamTest, CreateCutsAnExistingFileAndOpenKeepsIt) {
  const std::string name = dir.File("existing");
  ASSERT_TRUE(WriteWhole(name, Pattern(100)));
  {
    BufferedFileStream s(name, 0x3D02, 16);
    EXPECT_EQ(s.Status, 0);
    uint8_t bytes[3];
    s.Read(bytes, 3);
    EXPECT_EQ(Bytes(bytes, bytes + 3), Pattern(3));
  }
  EXPECT_EQ(ReadWhole(name), Pattern(100));
  {
    BufferedFileStream s(name, 0x3C00, 16);
    EXPECT_EQ(s.Status, 0);
    EXPECT_EQ(FileSize(name), 0);
    s.Write("ab", 2);
  }
  EXPECT_EQ(ReadWhole(name), Bytes({'a', 'b'}));
}

TEST_F(FileStreamTest, LongNamesAreUsedWhole) {
  // Far beyond 79 characters, both as one name and as a whole path.
  const std::string long_name = dir.File(std::string(200, 'n'));
  const std::string nested_dir = dir.File(std::string(60, 'd'));
  ASSERT_EQ(::mkdir(nested_dir.c_str(), 0755), 0);
  const std::string nested = nested_dir + "/" + std::string(60, 'f');
  for (const std::string& name : {long_name, nested}) {
    {
      BufferedFileStream s(name, 0x3C00, 16);
      EXPECT_EQ(s.Status, 0) << name;
      s.Write("xyz", 3);
    }
    EXPECT_EQ(ReadWhole(name), Bytes({'x', 'y', 'z'})) << name;
    EXPECT_FALSE(Exists(name.substr(0, 79))) << name;
    BufferedFileStream again(name, 0x3D02, 16);
    EXPECT_EQ(again.Status, 0) << name;
  }
}

TEST_F(FileStreamTest, UnbufferedReadGivesZerosForAShortRead) {
  const std::string name = dir.File("five");
  ASSERT_TRUE(WriteWhole(name, Pattern(5, 1)));
  FileStream s(name, 0x3D02);
  uint8_t bytes[4];
  s.Read(bytes, 4);
  EXPECT_EQ(Bytes(bytes, bytes + 4), Bytes({1, 2, 3, 4}));
  EXPECT_EQ(s.Status, 0);
  s.Read(bytes, 4);
  EXPECT_EQ(s.Status, 100);
  EXPECT_EQ(Bytes(bytes, bytes + 4), Bytes(4, 0)) << "the byte that arrived is zeroed too";
}

TEST_F(FileStreamTest, UnbufferedWriteMovesAndCutsAtThePosition) {
  const std::string name = dir.File("file");
  FileStream s(name, 0x3C00);
  const Bytes data = Pattern(10, 'a');
  s.Write(data.data(), 10);
  EXPECT_EQ(s.GetPos(), 10);
  EXPECT_EQ(FileSize(name), 10) << "nothing is held back";
  s.SetPos(2, SeekOrigin::Start);
  s.Write("XY", 2);
  EXPECT_EQ(s.GetPos(), 4);
  s.SetPos(-3, SeekOrigin::End);
  s.Truncate();
  s.SetPos(-1, SeekOrigin::Current);
  uint8_t last;
  s.Read(&last, 1);
  EXPECT_EQ(s.Status, 0);
  EXPECT_EQ(last, 'g');
  EXPECT_EQ(ReadWhole(name), Bytes({'a', 'b', 'X', 'Y', 'e', 'f', 'g'}));
}

TEST_F(FileStreamTest, AFullDiskGivesTheShortWriteCode) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  {
    FileStream s("/dev/full", 0x3D02);
    ASSERT_EQ(s.Status, 0);
    s.Write("abc", 3);
    EXPECT_EQ(s.Status, 101);
  }
  {
    BufferedFileStream s("/dev/full", 0x3D02, 8);
    ASSERT_EQ(s.Status, 0);
    s.Write("abc", 3);
    EXPECT_EQ(s.Status, 0) << "held in the buffer";
    s.Flush();
    EXPECT_EQ(s.Status, 101);
  }
  {
    BufferedFileStream s("/dev/full", 0x3D02, 8);
    const Bytes data = Pattern(20);
    s.Write(data.data(), 20);
    EXPECT_EQ(s.Status, 101) << "the full buffer goes out during the Write";
  }
}

TEST_F(FileStreamTest, DestructionClosesTheFileOnlyWhileStatusIsZero) {
  const std::string name = dir.File("five");
  ASSERT_TRUE(WriteWhole(name, Pattern(5)));
  const int descriptors = OpenDescriptorCount();
  int16_t handle;
  {
    BufferedFileStream s(name, 0x3D02, 16);
    handle = s.Handle;
  }
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
  EXPECT_EQ(::fcntl(handle, F_GETFD), -1);
  {
    BufferedFileStream s(name, 0x3D02, 16);
    uint8_t bytes[8];
    s.Read(bytes, 8);
    ASSERT_EQ(s.Status, 101);
    handle = s.Handle;
  }
  // A stream in error leaves its handle alone; the process end closes it.
  EXPECT_NE(::fcntl(handle, F_GETFD), -1);
  ::close(handle);
}

}  // namespace
}  // namespace vellix
