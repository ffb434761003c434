// BufferedFileStream: reads and writes through the buffer, the hand-over of
// the buffer between the two directions, positions, and the stopped stream.
#include "streams/buffered_file_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace vellix {
namespace {

using streams_test::FileSize;
using streams_test::Pattern;
using streams_test::ReadWhole;
using streams_test::WriteWhole;

using Bytes = std::vector<uint8_t>;

// Where it matters whether bytes have left the buffer, the tests look at the file from outside the
// stream, by its content, its size or the position of its handle. gtest builds a new fixture for
// each test, so files never pass from one test to another; the cases inside one test share a
// single name and lay the file down again.
class BufferedFileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.ok()); }

  // A file of `size` pattern bytes, opened for reading and writing.
  std::unique_ptr<BufferedFileStream> OpenPattern(std::size_t size, uint16_t buffer) {
    // EXPECT and not ASSERT, because gtest's fatal assertions can only be used in functions that
    // return void.
    EXPECT_TRUE(WriteWhole(name, Pattern(size)));
    return std::make_unique<BufferedFileStream>(name, 0x3D02, buffer);
  }
  static Bytes ReadBytes(Stream& s, uint16_t count) {
    // The filler is neither zero nor what a short read would leave by chance, so zeros found after
    // a failed read were put there by Read and not by the vector.
    Bytes bytes(count, 0xAA);
    s.Read(bytes.data(), count);
    return bytes;
  }
  // Where the file itself stands, whatever the buffer holds.
  static off_t FilePosition(const BufferedFileStream& s) { return ::lseek(s.Handle, 0, SEEK_CUR); }

  // Must stay declared before name, whose initializer calls it: members are initialized in the
  // order of their declaration.
  streams_test::TempDir dir;
  std::string name = dir.File("file");
};

TEST_F(BufferedFileStreamTest, ReadsDeliverTheFileInAnyPieces) {
  struct Case {
    const char* name;
    std::size_t file_size;
    uint16_t buffer;
    std::vector<uint16_t> reads;
  };
  // The reads of each case add up to its file size, for example 2 + 4 + 6 + 10 + 200 + 78 = 300.
  // The last one therefore ends exactly at the end of the file, which must not count as an error.
  const Case cases[] = {
      {"within one buffer", 10, 16, {2, 4, 4}},
      {"exactly to the end", 8, 4, {4, 4}},
      {"across refills", 300, 128, {2, 4, 6, 10, 200, 78}},
      {"larger than the buffer", 1000, 7, {1000}},
      {"one-byte buffer", 20, 1, {3, 17}},
  };
  for (const Case& c : cases) {
    auto s = OpenPattern(c.file_size, c.buffer);
    Bytes got;
    for (uint16_t n : c.reads) {
      const Bytes piece = ReadBytes(*s, n);
      got.insert(got.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(s->Status, 0) << c.name;
    EXPECT_EQ(got, Pattern(c.file_size)) << c.name;
    EXPECT_EQ(s->GetPos(), static_cast<int32_t>(c.file_size)) << c.name;
  }
}

TEST_F(BufferedFileStreamTest, ReadBeyondTheEndGives101AndOnlyZeros) {
  struct Case {
    const char* name;
    std::size_t file_size;
    uint16_t buffer;
    uint16_t first, second;  // the second read runs out
  };
  // A read that runs out gives back none of the bytes that were still there. In the first case one
  // byte, of value 4, is left for a read of 4, and the caller still gets four zeros. In the second
  // the buffer is empty after 4 bytes, so the failing read gets a full refill of 4 before it
  // misses the fifth. The empty file starts with a read of 0 bytes, which must leave Status at 0
  // even at the end.
  const Case cases[] = {
      {"5-byte file, 4 then 4", 5, 16, 4, 4},
      {"the end falls on a refill", 8, 4, 4, 5},
      {"empty file", 0, 16, 0, 2},
      {"far beyond", 3, 2, 1, 500},
  };
  for (const Case& c : cases) {
    auto s = OpenPattern(c.file_size, c.buffer);
    EXPECT_EQ(ReadBytes(*s, c.first), Pattern(c.first)) << c.name;
    // Checked between the two reads, so that the 101 below can only come from the second.
    EXPECT_EQ(s->Status, 0) << c.name;
    EXPECT_EQ(ReadBytes(*s, c.second), Bytes(c.second, 0)) << c.name;
    EXPECT_EQ(s->Status, 101) << c.name;
  }
}

TEST_F(BufferedFileStreamTest, OutputReachesTheFileInWholeBuffers) {
  const Bytes data = Pattern(300);
  {
    BufferedFileStream s(name, 0x3C00, 128);
    s.Write(data.data(), 300);
    EXPECT_EQ(ReadWhole(name), Pattern(256)) << "128 and 128 during the Write";
    s.Flush();
    EXPECT_EQ(ReadWhole(name), data) << "the last 44 at Flush";
    EXPECT_EQ(s.Status, 0);
  }
  {
    // Opening with 0x3C00 empties the 300 bytes left by the block above; otherwise the size of 0
    // after the first Write could not hold.
    BufferedFileStream s(name, 0x3C00, 128);
    s.Write(data.data(), 128);
    EXPECT_EQ(FileSize(name), 0) << "a full buffer waits for the next byte";
    s.Write(data.data() + 128, 1);
    EXPECT_EQ(FileSize(name), 128);
    // One byte is held at this point. 127 of the 171 fill the buffer, the next one sends it out
    // and brings the file to 256, and 44 stay held until the closing brace destroys the stream.
    s.Write(data.data() + 129, 171);
    EXPECT_EQ(FileSize(name), 256);
  }
  EXPECT_EQ(ReadWhole(name), data) << "the rest at destruction";
}

TEST_F(BufferedFileStreamTest, GetPosCountsWhatTheBufferHolds) {
  struct Case {
    const char* name;
    std::size_t file_size;  // 0: a new file
    std::function<void(BufferedFileStream&)> run;
    int32_t pos;
    off_t file_pos;
  };
  const Bytes data = Pattern(300);
  uint8_t sink[200];
  // When reading, the position is the file's minus the bytes not yet taken: after 3 of 500 it is
  // 128 - 125 = 3. When writing, it is the file's plus the bytes held: 256 + 44 = 300. A change of
  // direction settles the buffer first. Going from 3 read to writing takes the file back from 128
  // to 3, and 2 held bytes make 5; going from 2 written to reading puts them out, and a refill
  // from 2 ends at 130. SetPos from Current counts from the reader, so 3 + 4 gives 7 and not 132.
  const Case cases[] = {
      {"10 written to a new file", 0, [&](auto& s) { s.Write(data.data(), 10); }, 10, 0},
      {"3 read of 500", 500, [&](auto& s) { s.Read(sink, 3); }, 3, 128},
      {"130 read of 500", 500, [&](auto& s) { s.Read(sink, 130); }, 130, 256},
      {"300 written", 0, [&](auto& s) { s.Write(data.data(), 300); }, 300, 256},
      {"3 read then 2 written", 500,
       [&](auto& s) {
         s.Read(sink, 3);
         s.Write(data.data(), 2);
       },
       5, 3},
      {"2 written then 3 read", 500,
       [&](auto& s) {
         s.Write(data.data(), 2);
         s.Read(sink, 3);
       },
       5, 130},
      {"SetPos from the end", 500, [&](auto& s) { s.SetPos(-5, SeekOrigin::End); }, 495, 495},
      {"SetPos from where the reader stands", 500,
       [&](auto& s) {
         s.Read(sink, 3);
         s.SetPos(4, SeekOrigin::Current);
       },
       7, 7},
  };
  for (const Case& c : cases) {
    std::unique_ptr<BufferedFileStream> s;
    if (c.file_size == 0) {
      s = std::make_unique<BufferedFileStream>(name, 0x3C00, 128);
    } else {
      s = OpenPattern(c.file_size, 128);
    }
    c.run(*s);
    EXPECT_EQ(s->GetPos(), c.pos) << c.name;
    // Asked after GetPos, so this also shows that GetPos neither writes out held bytes nor gives
    // back read-ahead.
    EXPECT_EQ(FilePosition(*s), c.file_pos) << c.name;
    EXPECT_EQ(s->Status, 0) << c.name;
  }
}

// Near the largest 32-bit position: read-ahead takes the file position past
// it while the reader's own position still fits; output held in the buffer
// may stand beyond it, which no position can name.
TEST_F(BufferedFileStreamTest, GetPosNearTheLargestPosition) {
  struct Case {
    const char* name;
    uint16_t read;   // bytes read from INT32_MAX - 10 on
    uint16_t write;  // then bytes written
    int32_t pos;     // -1: refused, with Status set
  };
  // Each case starts 10 below INT32_MAX. Reading 3 gives INT32_MAX - 7 and reading 10 gives
  // INT32_MAX itself, both of which fit. The 20 bytes written stay in the 128-byte buffer and
  // would put the position at INT32_MAX + 10.
  const Case cases[] = {
      {"read-ahead beyond, reader before", 3, 0, INT32_MAX - 7},
      {"reader exactly at the largest position", 10, 0, INT32_MAX},
      {"output held beyond", 0, 20, -1},
  };
  const Bytes data = Pattern(20);
  uint8_t sink[10];
  for (const Case& c : cases) {
    // Sparse, so that a file of more than 2 GiB costs no disk.
    {
      const int fd = ::open(name.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
      ASSERT_GE(fd, 0);
      // The sum is made in off_t because it would overflow an int. The 4096 bytes beyond the limit
      // let a refill of 128 that starts just below it be a full one.
      ASSERT_EQ(::ftruncate(fd, off_t{INT32_MAX} + 4096), 0);
      ::close(fd);
    }
    BufferedFileStream s(name, 0x3D02, 128);
    s.SetPos(INT32_MAX - 10, SeekOrigin::Start);
    if (c.read > 0) s.Read(sink, c.read);
    if (c.write > 0) s.Write(data.data(), c.write);
    // Status must still be 0 here, so that an error seen after the next line was set by GetPos
    // itself.
    ASSERT_EQ(s.Status, 0) << c.name;
    EXPECT_EQ(s.GetPos(), c.pos) << c.name;
    EXPECT_EQ(s.Status != 0, c.pos == -1) << c.name;
    if (c.read > 0) {
      // The refill takes the file to INT32_MAX - 10 + 128, which is INT32_MAX + 118. Without this
      // check the case could pass with no read-ahead past the limit.
      EXPECT_GT(FilePosition(s), off_t{INT32_MAX}) << c.name;
    }
  }
}

TEST_F(BufferedFileStreamTest, TheBufferIsHandedOverBetweenReadingAndWriting) {
  struct Case {
    const char* name;
    std::size_t file_size;
    std::function<void(BufferedFileStream&, Bytes& read)> run;
    std::function<Bytes()> file;  // the file's bytes after Flush
    Bytes read;                   // the bytes the run read last
  };
  // The patch must lie inside the pattern, since b[at + i] is not checked against the size. The
  // case that grows the file appends with push_back for that reason.
  const auto patched = [](std::size_t size, std::size_t at, Bytes with) {
    Bytes b = Pattern(size);
    for (std::size_t i = 0; i < with.size(); ++i) b[at + i] = with[i];
    return b;
  };
  // Pattern bytes near the start equal their offset, so a wrong position shows in the values:
  // after 4 bytes written the read must give 4, 5, 6. The third case takes 100 + 28 = 128 bytes,
  // so the buffer is used up exactly when the write comes and there is no read-ahead to give back;
  // the output must land at 128.
  const Case cases[] = {
      {"write after a partial read lands after the bytes read", 500,
       [](auto& s, Bytes& read) {
         read = ReadBytes(s, 3);
         s.Write("ABCD", 4);
       },
       [&] {
         return patched(500, 3, {'A', 'B', 'C', 'D'});
       },
       Pattern(3)},
      {"read after write continues behind the output", 500,
       [](auto& s, Bytes& read) {
         s.Write("WXYZ", 4);
         read = ReadBytes(s, 3);
       },
       [&] {
         return patched(500, 0, {'W', 'X', 'Y', 'Z'});
       },
       Bytes({4, 5, 6})},
      {"a read that empties the buffer, then a write", 256,
       [](auto& s, Bytes& read) {
         ReadBytes(s, 100);
         read = ReadBytes(s, 28);
         s.Write("PQ", 2);
       },
       [&] {
         return patched(256, 128, {'P', 'Q'});
       },
       Pattern(28, 100)},
      {"write, read, write", 500,
       [](auto& s, Bytes& read) {
         s.Write("A", 1);
         read = ReadBytes(s, 2);
         s.Write("B", 1);
       },
       [&] {
         return patched(500, 0, {'A', 1, 2, 'B'});
       },
       Bytes({1, 2})},
      {"SetPos writes the pending output first", 10,
       [](auto& s, Bytes&) {
         s.Write("ab", 2);
         s.SetPos(8, SeekOrigin::Start);
         s.Write("yz", 2);
       },
       [&] {
         return patched(10, 0, {'a', 'b', 2, 3, 4, 5, 6, 7, 'y', 'z'});
       },
       Bytes()},
      {"output beyond the end grows the file", 4,
       [](auto& s, Bytes& read) {
         read = ReadBytes(s, 4);
         s.Write("++", 2);
       },
       [&] {
         Bytes b = Pattern(4);
         b.push_back('+');
         b.push_back('+');
         return b;
       },
       Pattern(4)},
  };
  for (const Case& c : cases) {
    auto s = OpenPattern(c.file_size, 128);
    Bytes read;
    c.run(*s, read);
    // These outputs are far smaller than the buffer of 128, so without Flush the last of them
    // would not yet be in the file when it is compared.
    s->Flush();
    EXPECT_EQ(s->Status, 0) << c.name;
    EXPECT_EQ(read, c.read) << c.name;
    EXPECT_EQ(ReadWhole(name), c.file()) << c.name;
  }
}

TEST_F(BufferedFileStreamTest, TruncateCutsWhereTheUserStands) {
  struct Case {
    const char* name;
    std::size_t file_size;
    std::function<void(BufferedFileStream&)> run;
    Bytes file;
  };
  uint8_t sink[8];
  // The cut is at the user's position, not the file's: after 3 bytes read the file itself stands
  // at 128, yet 3 bytes remain. Held output counts as well, so 2 read and 3 written leave 5 bytes,
  // with XYZ among them.
  const Case cases[] = {
      {"after reading 3 of 500", 500, [&](auto& s) { s.Read(sink, 3); }, Pattern(3)},
      {"with pending output", 500,
       [&](auto& s) {
         s.Read(sink, 2);
         s.Write("XYZ", 3);
       },
       Bytes({0, 1, 'X', 'Y', 'Z'})},
      {"at the start", 500, [](auto&) {}, Bytes()},
  };
  for (const Case& c : cases) {
    auto s = OpenPattern(c.file_size, 128);
    c.run(*s);
    s->Truncate();
    // Status is checked before the read below, because that read runs past the new end and is
    // meant to fail.
    EXPECT_EQ(s->Status, 0) << c.name;
    EXPECT_EQ(ReadWhole(name), c.file) << c.name;
    EXPECT_EQ(ReadBytes(*s, 1), Bytes(1, 0)) << c.name << ": nothing after the cut";
  }
}

TEST_F(BufferedFileStreamTest, AfterAnErrorEveryOperationDoesNothingAndTheFirstCodeStays) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<BufferedFileStream>()> stop;  // a stream in error
    int16_t code;
  };
  const Case cases[] = {
      {"read past the end",
       [&] {
         auto s = OpenPattern(5, 4);
         ReadBytes(*s, 8);
         return s;
       },
       101},
      {"SetPos before the start",
       [&] {
         auto s = OpenPattern(5, 4);
         s->SetPos(-1, SeekOrigin::Start);
         return s;
       },
       EINVAL},
      {"output pending when the error came",
       [&] {
         auto s = OpenPattern(5, 4);
         s->Write("ab", 2);
         s->SetPos(-100, SeekOrigin::Current);
         return s;
       },
       EINVAL},
  };
  for (const Case& c : cases) {
    auto s = c.stop();
    ASSERT_EQ(s->Status, c.code) << c.name;
    // Taken after the failing call, so anything that call had already put into the file belongs to
    // the state that must not change from here on.
    const Bytes before = ReadWhole(name);
    s->Write("zzzzzzzz", 8);
    s->Flush();
    EXPECT_EQ(ReadBytes(*s, 3), Bytes(3, 0)) << c.name;
    EXPECT_EQ(s->GetPos(), -1) << c.name;
    // Going back to the start does not clear the error. The files of the first two cases still
    // begin with 0, 1, 2, so a read that worked would not give three zeros.
    s->SetPos(0, SeekOrigin::Start);
    EXPECT_EQ(ReadBytes(*s, 3), Bytes(3, 0)) << c.name;
    s->Truncate();
    EXPECT_EQ(s->Get(), nullptr) << c.name;
    s->Put(nullptr);
    EXPECT_EQ(s->Status, c.code) << c.name;
    // Copied while the stream still exists, because the number is needed for the close after
    // reset. Destruction is the last operation tested: it too must write nothing to the file.
    const int16_t handle = s->Handle;
    s.reset();
    EXPECT_EQ(ReadWhole(name), before) << c.name;
    ::close(handle);  // left open by the stopped stream
  }
}

}  // namespace
}  // namespace vellix
