#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cards/card_list.h"
#include "runtime/memory_budget.h"
#include "streams/buffered_file_stream.h"
#include "streams/stream.h"

namespace vellix {
namespace {

using Bytes = std::vector<uint8_t>;

// A stream over a byte vector. Reading past the end records 101 and, like
// every stream, delivers zeros from then on. It counts the bytes asked for,
// so that a test can see how much work a load did.
class MemoryStream final : public Stream {
 public:
  explicit MemoryStream(Bytes bytes = {}) : Data(std::move(bytes)) {}

  void Flush() override {}
  int32_t GetPos() override { return Status == 0 ? static_cast<int32_t>(Pos) : -1; }
  void Read(void* dest, uint16_t count) override {
    BytesAsked += count;
    if (Status == 0 && Data.size() - Pos < count) Error(101);
    if (Status != 0) {
      std::memset(dest, 0, count);
      return;
    }
    std::memcpy(dest, Data.data() + Pos, count);
    Pos += count;
  }
  void SetPos(int32_t, SeekOrigin) override {}
  void Truncate() override {}
  void Write(const void* src, uint16_t count) override {
    if (Status != 0) return;
    const auto* bytes = static_cast<const uint8_t*>(src);
    Data.insert(Data.end(), bytes, bytes + count);
  }

  Bytes Data;
  std::size_t Pos = 0;
  std::size_t BytesAsked = 0;
};

// Each card's record is RecordSize copies of its label.
void InsertFilled(CardList& list, char label) {
  ASSERT_TRUE(list.Insert());
  std::memset(list.CurrentRecord(), label, list.RecordSize);
}

// The first byte of each record from the current card on.
std::string LabelsFromCurrent(const CardList& list) {
  std::string labels;
  const CardNode* node = list.Current;
  for (int16_t i = 0; i < list.Count; ++i) {
    labels += static_cast<char>(node->Record[0]);
    node = node->Next;
  }
  return labels;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes Record(char label, std::size_t size) {
  return Bytes(size, static_cast<uint8_t>(label));
}

TEST(CardListStoreTest, EmptyListWritesOnlyTheHeader) {
  CardList list(21);
  MemoryStream stream;
  list.Store(stream);
  EXPECT_EQ(stream.Data, (Bytes{0x00, 0x00, 0x15, 0x00}));
}

TEST(CardListStoreTest, RecordsStartAtTheCurrentCard) {
  CardList list(2);
  for (char label : std::string("ABC")) InsertFilled(list, label);
  const CardNode* current = list.Current;  // C
  MemoryStream stream;
  list.Store(stream);
  EXPECT_EQ(stream.Data,
            Concat({{0x03, 0x00, 0x02, 0x00}, Record('C', 2), Record('A', 2), Record('B', 2)}));
  EXPECT_EQ(list.Current, current);
  EXPECT_EQ(stream.Status, 0);
}

TEST(CardListLoadTest, Blocks) {
  struct Case {
    const char* name;
    Bytes block;
    int16_t count;
    uint16_t recordSize;
    const char* labels;  // first byte of each record from the current card on, Count of them
    bool failed;         // Status non-zero afterwards
  };
  const Case cases[] = {
      {"three records, first current",
       Concat({{0x03, 0x00, 0x02, 0x00}, Record('1', 2), Record('2', 2), Record('3', 2)}), 3, 2,
       "123", false},
      {"count 0 keeps the record size", {0x00, 0x00, 0x15, 0x00}, 0, 21, "", false},
      {"count 0xFFFF is no cards", {0xFF, 0xFF, 0x15, 0x00, 'x', 'y'}, 0, 21, "", false},
      {"most negative count is no cards", {0x00, 0x80, 0x01, 0x00}, 0, 1, "", false},
      {"bytes after the last record are left",
       {0x01, 0x00, 0x01, 0x00, 'A', 'B', 'C'},
       1,
       1,
       "A",
       false},
      {"record size 0", {0x02, 0x00, 0x00, 0x00}, 2, 0, "", false},
      {"ends after the second of three records",
       Concat({{0x03, 0x00, 0x02, 0x00}, Record('1', 2), Record('2', 2)}), 3, 2, "12\0", true},
      {"ends inside the second record", Concat({{0x03, 0x00, 0x02, 0x00}, Record('1', 2), {'2'}}),
       2, 2, "1\0", true},
      {"ends inside the header", {0x03, 0x00, 0x02}, 0, 0, "", true},
      {"nothing at all", {}, 0, 0, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStream stream(c.block);
    CardList list(stream);
    EXPECT_EQ(list.Count, c.count);
    EXPECT_EQ(list.RecordSize, c.recordSize);
    EXPECT_EQ(list.Current == nullptr, c.count == 0);
    EXPECT_EQ(stream.Status != 0, c.failed);
    if (c.recordSize > 0) {
      EXPECT_EQ(LabelsFromCurrent(list), std::string(c.labels, static_cast<std::size_t>(c.count)));
    }
  }
}

TEST(CardListLoadTest, RecordsStandInBlockOrder) {
  MemoryStream stream(
      Concat({{0x03, 0x00, 0x03, 0x00}, Record('1', 3), Record('2', 3), Record('3', 3)}));
  CardList list(stream);
  ASSERT_EQ(list.Count, 3);
  EXPECT_EQ(Bytes(list.CurrentRecord(), list.CurrentRecord() + 3), Record('1', 3));
  list.Next();
  EXPECT_EQ(list.CurrentRecord()[2], '2');
  list.Next();
  EXPECT_EQ(list.CurrentRecord()[2], '3');
  list.Next();
  EXPECT_EQ(list.CurrentRecord()[0], '1') << "Next of the last record is the first";
  list.Prev();
  EXPECT_EQ(list.CurrentRecord()[0], '3') << "Prev of the first record is the last";
}

// The failed read's card is kept as zeros, every zero card after it is not
// made: a few bytes claiming 32767 records of 65535 bytes cost one record.
TEST(CardListLoadTest, ShortStreamStopsTheLoadEarly) {
  MemoryStream stream(Concat({{0xFF, 0x7F, 0xFF, 0xFF}, Bytes(10, 'x')}));
  const std::size_t before = memory::UsedBytes();
  CardList list(stream);
  EXPECT_NE(stream.Status, 0);
  EXPECT_EQ(list.RecordSize, 65535);
  EXPECT_EQ(list.Count, 1);
  EXPECT_LT(memory::UsedBytes() - before, 2u * 65535u);
  EXPECT_LE(stream.BytesAsked, 4u + 65535u);
  ASSERT_NE(list.CurrentRecord(), nullptr);
  EXPECT_EQ(list.CurrentRecord()[0], 0);
  EXPECT_EQ(list.CurrentRecord()[65534], 0);
}

// The free bytes that the browser shows are the same whether the cards were
// loaded or inserted one by one, before and after cards are deleted and
// inserted again, for a few cards and for a file of the most; the loaded
// records are the stored ones.
TEST(CardListLoadTest, LoadedCardsCountAsCardsInsertedOneByOne) {
  for (const int count : {3, int{CardList::kMaxCount}}) {
    SCOPED_TRACE(count);
    std::string expected;
    for (int i = 0; i < count; ++i) expected += static_cast<char>('A' + i % 26);
    const std::size_t before = memory::UsedBytes();
    MemoryStream stream;
    std::size_t inserted = 0;
    {
      CardList list(115);
      for (int i = 0; i < count; ++i) InsertFilled(list, static_cast<char>('A' + i % 26));
      list.Next();
      inserted = memory::UsedBytes() - before;
      list.Store(stream);
    }
    const std::size_t stored = memory::UsedBytes() - before;
    {
      CardList loaded(stream);
      ASSERT_EQ(stream.Status, 0);
      ASSERT_EQ(loaded.Count, count);
      EXPECT_EQ(memory::UsedBytes() - before - stored, inserted);
      EXPECT_EQ(LabelsFromCurrent(loaded), expected);
      const CardNode* node = loaded.Current;
      for (int i = 0; i < count; ++i, node = node->Next) {
        ASSERT_EQ(Bytes(node->Record, node->Record + 115), Record(expected[i], 115)) << i;
      }
      const std::size_t one = inserted / static_cast<std::size_t>(count);
      for (int i = 0; i < 2; ++i) loaded.Delete();
      EXPECT_EQ(memory::UsedBytes() - before - stored, inserted - 2 * one);
      InsertFilled(loaded, 'z');
      EXPECT_EQ(memory::UsedBytes() - before - stored, inserted - one);
    }
    EXPECT_EQ(memory::UsedBytes() - before, stored);
  }
}

// Whichever card is current when the list is stored, loading what was
// written gives the same ring with that card current again.
TEST(CardListRoundTripTest, EachCardCurrentInTurn) {
  const std::string labels = "ABCD";
  for (std::size_t turn = 0; turn < labels.size(); ++turn) {
    SCOPED_TRACE("current " + labels.substr(turn, 1));
    CardList list(5);
    for (char label : labels) InsertFilled(list, label);
    list.Next();
    for (std::size_t i = 0; i < turn; ++i) list.Next();
    const std::string before = LabelsFromCurrent(list);

    MemoryStream stream;
    list.Store(stream);
    ASSERT_EQ(stream.Data.size(), 4u + 4u * 5u);
    MemoryStream reader(stream.Data);
    CardList loaded(reader);
    EXPECT_EQ(reader.Status, 0);
    EXPECT_EQ(loaded.RecordSize, 5);
    EXPECT_EQ(LabelsFromCurrent(loaded), before);
    EXPECT_EQ(before[0], labels[turn]);

    MemoryStream again;
    loaded.Store(again);
    EXPECT_EQ(again.Data, stream.Data);
  }
}

// Through a real buffered file: a file that ends exactly at the last record
// loads clean, and one cut inside the records loads with Status set.
TEST(CardListRoundTripTest, ThroughABufferedFile) {
  const std::string name = ::testing::TempDir() + "card_list_" + std::to_string(::getpid());
  CardList list(300);  // records wider than the buffer below
  for (char label : std::string("XYZ")) InsertFilled(list, label);
  {
    BufferedFileStream out(name, 0x3C00, 128);
    list.Store(out);
    out.Flush();
    ASSERT_EQ(out.Status, 0);
  }
  {
    BufferedFileStream in(name, 0x3D02, 128);
    CardList loaded(in);
    EXPECT_EQ(in.Status, 0);
    EXPECT_EQ(LabelsFromCurrent(loaded), "ZXY");
    loaded.Next();
    EXPECT_EQ(loaded.CurrentRecord()[299], 'X');
  }
  ASSERT_EQ(::truncate(name.c_str(), 4 + 300 + 100), 0);
  {
    BufferedFileStream in(name, 0x3D02, 128);
    CardList loaded(in);
    EXPECT_NE(in.Status, 0);
    EXPECT_EQ(loaded.Count, 2);
    EXPECT_EQ(LabelsFromCurrent(loaded), std::string("Z\0", 2));
  }
  std::remove(name.c_str());
}

}  // namespace
}  // namespace vellix
