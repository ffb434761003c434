// The type registry and the object framing of Put and Get, NodeList's Store
// and Load, and which RegisterTypes fills the registry of a derived kind.
#include "streams/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "runtime/memory_budget.h"
#include "runtime/runtime_stop.h"
#include "streams/buffered_file_stream.h"
#include "streams/byte_coding.h"
#include "streams/node_list.h"
#include "tests/support/temp_dir.h"

namespace vellix {
namespace {

using Bytes = std::vector<uint8_t>;

// Three kinds with own parts of different widths, so the bytes show whose
// StoreProc ran; K3Child derives from a registered kind without being one.
struct TestNode : ListNode {
  // The tests compare this one field whatever the kind, so a StoreProc and LoadAny must agree on
  // how it is narrowed. A value has to fit its kind's stored width to come back unchanged.
  int32_t Value = 0;
};
struct K1 : TestNode {};
struct K2 : TestNode {};
struct K3 : TestNode {};
struct K3Child : K3 {};

// Given a reference to a polymorphic object, typeid names the dynamic class, so a K2 seen through
// a ListNode reference still answers K2.
const std::type_info& KindOf(const ListNode& node) {
  return typeid(node);
}

// Two bytes, low byte first: -2 is written as FE FF. LoadAny reads them back as a signed 16-bit
// number, so negative values survive.
void StoreK1(const ListNode& node, Stream& s) {
  s.WriteInt16(static_cast<int16_t>(static_cast<const TestNode&>(node).Value));
}
void StoreK2(const ListNode& node, Stream& s) {
  s.WriteInt32(static_cast<const TestNode&>(node).Value);
}
// One unsigned byte, so 0 to 255 survive the trip: 200 is written as C8 and LoadAny widens it to
// 200 again, not to a negative number.
void StoreK3(const ListNode& node, Stream& s) {
  const uint8_t b = static_cast<uint8_t>(static_cast<const TestNode&>(node).Value);
  s.Write(&b, 1);
}

// Every LoadProc call, with the kind it was told.
std::vector<KindRef> load_calls;

// One LoadProc for all three kinds: it builds the kind it is told.
ListNode* LoadAny(Stream& s, KindRef kind) {
  // Recorded before anything is read, so an empty load_calls proves that no LoadProc was entered,
  // not merely that none succeeded.
  load_calls.push_back(kind);
  TestNode* node;
  if (*kind == typeid(K1)) {
    node = new K1;
    node->Value = s.ReadInt16();
  } else if (*kind == typeid(K2)) {
    node = new K2;
    node->Value = s.ReadInt32();
  } else {
    // Whatever is neither K1 nor K2 is built as K3, so a further kind registered with this
    // LoadProc needs its own branch above.
    node = new K3;
    uint8_t b;
    // Read fills the byte with zero when it fails, so b has a value on both paths.
    s.Read(&b, 1);
    node->Value = b;
  }
  return node;
}

// Holds no LoadProc, because RegisterTypes pairs each entry with LoadAny.
struct Registration {
  KindRef Kind;
  StoreProc Store;
};
const Registration kR1{&typeid(K1), &StoreK1};
const Registration kR2{&typeid(K2), &StoreK2};
const Registration kR3{&typeid(K3), &StoreK3};

// Bytes in memory, with the error contract of the concrete kinds: a read
// past the end records 100 and gives zeros; nothing works once Status is set.
class MemoryStream final : public Stream {
 public:
  explicit MemoryStream(std::vector<Registration> kinds, Bytes input = {})
      : Kinds(std::move(kinds)), Data(std::move(input)) {
    // Must run in this body: RegisterTypes is virtual and reads Kinds, so both the override and
    // the members have to be in place. A base constructor would not reach this class's override.
    InitRegistry();
  }

  void Flush() override {}
  int32_t GetPos() override { return Status != 0 ? -1 : static_cast<int32_t>(Pos); }
  void Read(void* dest, uint16_t count) override {
    // A read that ends exactly at the end of Data succeeds. One that goes past it copies nothing
    // and leaves Pos where it was: with one byte of input, a two-byte read finds 0 + 2 > 1,
    // records 100 and gives two zeros.
    if (Status == 0 && Pos + count <= Data.size()) {
      std::memcpy(dest, Data.data() + Pos, count);
      Pos += count;
      return;
    }
    // The first error stays: a stream already at 7 still gives zeros here but keeps 7.
    if (Status == 0) Error(100);
    std::memset(dest, 0, count);
  }
  void SetPos(int32_t pos, SeekOrigin) override {
    if (Status == 0) Pos = static_cast<std::size_t>(pos);
  }
  void Truncate() override {
    if (Status == 0) Data.resize(Pos);
  }
  // Bytes go to the end of Data and Pos does not move, so for a stream built without input Data is
  // exactly what was written, in call order.
  void Write(const void* src, uint16_t count) override {
    if (Status != 0) return;
    const auto* b = static_cast<const uint8_t*>(src);
    Data.insert(Data.end(), b, b + count);
  }

  int RegisterTypesRuns = 0;
  std::vector<Registration> Kinds;
  Bytes Data;
  std::size_t Pos = 0;

 protected:
  void RegisterTypes() override {
    // Counts the passes InitRegistry makes over this method. Two are expected, one to count the
    // entries and one to fill them, so both passes must register the same kinds in the same order.
    ++RegisterTypesRuns;
    for (const Registration& r : Kinds) Register(r.Kind, r.Store, &LoadAny);
  }
};

std::string Hex(const Bytes& bytes) {
  std::string out;
  // Room for two hex digits, the space and the closing zero, which is all snprintf needs for one
  // byte.
  char piece[4];
  for (uint8_t b : bytes) {
    std::snprintf(piece, sizeof piece, "%02X ", b);
    out += piece;
  }
  return out;
}

class StreamTest : public ::testing::Test {
 protected:
  // load_calls is shared by the whole program, so calls left over from an earlier test would spoil
  // the counts.
  void SetUp() override { load_calls.clear(); }
};

TEST_F(StreamTest, RegistryIsCountedThenFilledInRegistrationOrder) {
  struct Case {
    const char* name;
    std::vector<Registration> kinds;
  };
  const Case cases[] = {
      {"empty", {}},
      {"K1", {kR1}},
      {"K1 K2 K3", {kR1, kR2, kR3}},
      {"K1 K2 K1", {kR1, kR2, kR1}},
  };
  for (const Case& c : cases) {
    MemoryStream s(c.kinds);
    EXPECT_EQ(s.RegisterTypesRuns, 2) << c.name;
    // Stops the test on a wrong count, since the loop below would otherwise index past the end of
    // c.kinds.
    ASSERT_EQ(s.TypeCount(), c.kinds.size()) << c.name;
    for (uint16_t id = 1; id <= s.TypeCount(); ++id) {
      // TypeIds start at 1, hence id - 1. A kind registered twice keeps both places: in "K1 K2 K1"
      // the ids 1 and 3 both give K1. The pointers themselves are compared, so the registry must
      // hand back the KindRef it was given.
      EXPECT_EQ(s.TypeRef(id), c.kinds[id - 1].Kind) << c.name << " TypeId " << id;
    }
    // 0 is the id written for null, and TypeCount + 1 is the first one past the table. Neither
    // names an entry, and asking for them is no error.
    EXPECT_EQ(s.TypeRef(0), nullptr) << c.name;
    EXPECT_EQ(s.TypeRef(static_cast<uint16_t>(s.TypeCount() + 1)), nullptr) << c.name;
    EXPECT_EQ(s.Status, 0) << c.name;
  }
}

TEST_F(StreamTest, GetBuildsTheKindItsTypeIdNames) {
  const std::vector<Registration> three = {kR1, kR2, kR3};
  struct Case {
    const char* name;
    std::vector<Registration> kinds;
    Bytes input;
    const std::type_info* built;  // null: Get gives no object
    int32_t value;
    int16_t status;
  };
  // Input is a two-byte TypeId, low byte first, then the object's own part: 01 00 34 12 is id 1
  // and the value 0x1234. An id outside the registry gives null with Status still 0, while an id
  // that cannot be read whole gives null with 100.
  const Case cases[] = {
      {"null", three, {0x00, 0x00}, nullptr, 0, 0},
      {"kind 1", three, {0x01, 0x00, 0x34, 0x12}, &typeid(K1), 0x1234, 0},
      {"kind 2", three, {0x02, 0x00, 0x78, 0x56, 0x34, 0x12}, &typeid(K2), 0x12345678, 0},
      {"kind 3", three, {0x03, 0x00, 0x7F}, &typeid(K3), 0x7F, 0},
      {"TypeCount + 1", three, {0x04, 0x00, 0x01, 0x00}, nullptr, 0, 0},
      {"0x8000", three, {0x00, 0x80, 0x01, 0x00}, nullptr, 0, 0},
      {"0xFFFF", three, {0xFF, 0xFF, 0x01, 0x00}, nullptr, 0, 0},
      {"empty registry", {}, {0x01, 0x00, 0x34, 0x12}, nullptr, 0, 0},
      {"twice registered, first id", {kR1, kR2, kR1}, {0x01, 0x00, 0x05, 0x00}, &typeid(K1), 5, 0},
      {"twice registered, second id", {kR1, kR2, kR1}, {0x03, 0x00, 0x06, 0x00}, &typeid(K1), 6, 0},
      {"TypeId cut short", three, {0x01}, nullptr, 0, 100},
      {"nothing at all", three, {}, nullptr, 0, 100},
  };
  for (const Case& c : cases) {
    // SetUp clears this once per test, not once per case.
    load_calls.clear();
    MemoryStream s(c.kinds, c.input);
    std::unique_ptr<ListNode> got(s.Get());
    EXPECT_EQ(s.Status, c.status) << c.name;
    if (c.built == nullptr) {
      EXPECT_EQ(got, nullptr) << c.name;
      EXPECT_TRUE(load_calls.empty()) << c.name;
      continue;
    }
    ASSERT_NE(got, nullptr) << c.name;
    EXPECT_EQ(KindOf(*got), *c.built) << c.name;
    EXPECT_EQ(static_cast<TestNode&>(*got).Value, c.value) << c.name;
    ASSERT_EQ(load_calls.size(), 1u) << c.name;
    EXPECT_EQ(*load_calls[0], *c.built) << c.name << ": the LoadProc is told its entry's kind";
    // Get and the LoadProc together must use up the input exactly, for kind 2 two bytes of id and
    // four of value. Otherwise the next object would be read from the wrong place.
    EXPECT_EQ(s.Pos, c.input.size()) << c.name;
  }
}

TEST_F(StreamTest, GetOnAStreamInErrorCallsNoLoadProc) {
  // The bytes hold a complete K1, so the error set next is the one reason for Get to give null.
  MemoryStream s({kR1, kR2, kR3}, {0x01, 0x00, 0x34, 0x12});
  s.Error(7);
  EXPECT_EQ(s.Get(), nullptr);
  EXPECT_TRUE(load_calls.empty());
  EXPECT_EQ(s.Status, 7);
}

TEST_F(StreamTest, PutWritesTheTypeIdOfTheFirstEntryOfTheDynamicClass) {
  const std::vector<Registration> three = {kR1, kR2, kR3};
  struct Case {
    const char* name;
    std::vector<Registration> kinds;
    std::unique_ptr<TestNode> object;
    Bytes written;
  };
  auto make = [](auto* node, int32_t value) {
    node->Value = value;
    return std::unique_ptr<TestNode>(node);
  };
  // The match is on the exact dynamic class: a K3Child is not taken for a K3 and is written as 00
  // 00, just like null, with no error. Among equal entries the first wins, so a K1 in the registry
  // K2 K1 K1 gets id 2.
  Case cases[] = {
      {"null", three, nullptr, {0x00, 0x00}},
      {"kind 1", three, make(new K1, -2), {0x01, 0x00, 0xFE, 0xFF}},
      {"kind 2", three, make(new K2, 0x01020304), {0x02, 0x00, 0x04, 0x03, 0x02, 0x01}},
      {"kind 3", three, make(new K3, 9), {0x03, 0x00, 0x09}},
      {"derived from kind 3", three, make(new K3Child, 9), {0x00, 0x00}},
      {"twice registered", {kR1, kR2, kR1}, make(new K1, 1), {0x01, 0x00, 0x01, 0x00}},
      {"second of twice", {kR2, kR1, kR1}, make(new K1, 1), {0x02, 0x00, 0x01, 0x00}},
      {"empty registry", {}, make(new K1, 1), {0x00, 0x00}},
  };
  for (Case& c : cases) {
    MemoryStream s(c.kinds);
    s.Put(c.object.get());
    EXPECT_EQ(Hex(s.Data), Hex(c.written)) << c.name;
    EXPECT_EQ(s.Status, 0) << c.name;
  }
}

TEST_F(StreamTest, PutOnAStreamInErrorWritesNothing) {
  MemoryStream s({kR1, kR2, kR3});
  K2 object;
  s.Error(3);
  s.Put(&object);
  // Even the two zero bytes that stand for null are held back once Status is set.
  s.Put(nullptr);
  EXPECT_TRUE(s.Data.empty());
  EXPECT_EQ(s.Status, 3);
}

// Owns whatever a Load linked into the list.
struct OwnedList {
  NodeList List;
  // Frees the nodes also when an ASSERT leaves the test early. Nodes linked here must therefore
  // come from new.
  ~OwnedList() { List.DeleteAll(); }
  std::vector<const TestNode*> Nodes() const {
    std::vector<const TestNode*> out;
    for (const ListNode* p = List.First(); p != nullptr; p = List.Next(p)) {
      out.push_back(static_cast<const TestNode*>(p));
    }
    return out;
  }
};

TEST_F(StreamTest, NodeListStoreWritesEachNodeThenTheEndMark) {
  struct Case {
    const char* name;
    std::vector<TestNode*> nodes;
    Bytes written;
  };
  auto node = [](TestNode* n, int32_t value) {
    n->Value = value;
    return n;
  };
  // In "A B" the bytes split as 01 00 | 01 00, then 02 00 | 02 00 00 00, then the end mark 00 00.
  // The end mark is the same as a null object, which is how Load knows where to stop.
  Case cases[] = {
      {"empty", {}, {0x00, 0x00}},
      {"A B",
       {node(new K1, 1), node(new K2, 2)},
       {0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"C A",
       {node(new K3, 3), node(new K1, 4)},
       {0x03, 0x00, 0x03, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00}},
  };
  for (Case& c : cases) {
    OwnedList list;
    for (TestNode* n : c.nodes) list.List.Append(n);
    MemoryStream s({kR1, kR2, kR3});
    list.List.Store(s);
    EXPECT_EQ(Hex(s.Data), Hex(c.written)) << c.name;
  }
}

TEST_F(StreamTest, NodeListLoadReadsUpToTheFirstNull) {
  struct Case {
    const char* name;
    Bytes input;
    std::vector<const std::type_info*> kinds;
    std::vector<int32_t> values;
    int16_t status;
  };
  // An unknown TypeId makes Get return null, so id 9 ends the list just as the end mark does and
  // the K1 after it is not loaded. When the stream runs out instead, the nodes already read stay
  // linked and Status 100 tells the two endings apart.
  const Case cases[] = {
      {"only the end mark", {0x00, 0x00}, {}, {}, 0},
      {"A B",
       {0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00},
       {&typeid(K1), &typeid(K2)},
       {1, 2},
       0},
      {"unknown TypeId ends it",
       {0x03, 0x00, 0x05, 0x09, 0x00, 0x01, 0x00, 0x01, 0x00},
       {&typeid(K3)},
       {5},
       0},
      {"stream ends before the end mark", {0x01, 0x00, 0x07, 0x00}, {&typeid(K1)}, {7}, 100},
  };
  for (const Case& c : cases) {
    MemoryStream s({kR1, kR2, kR3}, c.input);
    OwnedList list;
    list.List.Load(s);
    const std::vector<const TestNode*> nodes = list.Nodes();
    ASSERT_EQ(nodes.size(), c.kinds.size()) << c.name;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      EXPECT_EQ(KindOf(*nodes[i]), *c.kinds[i]) << c.name << " node " << i;
      EXPECT_EQ(nodes[i]->Value, c.values[i]) << c.name << " node " << i;
    }
    EXPECT_EQ(s.Status, c.status) << c.name;
  }
}

TEST_F(StreamTest, NodeListLoadForgetsTheNodesItHeld) {
  // Lives on the stack, so Load must unlink it without deleting it, and it must be out of the list
  // before DeleteAll runs.
  K1 held;
  NodeList list;
  list.Append(&held);
  MemoryStream s({kR1}, {0x01, 0x00, 0x08, 0x00, 0x00, 0x00});
  list.Load(s);
  ASSERT_NE(list.First(), nullptr);
  EXPECT_NE(list.First(), &held);
  EXPECT_EQ(list.Next(list.First()), nullptr);
  list.DeleteAll();
}

// Stream kinds two levels below BufferedFileStream, built the way the stream
// header tells derived kinds to be built.
int level_one_runs = 0;
int level_two_runs = 0;

class LevelOneStream : public BufferedFileStream {
 public:
  LevelOneStream(std::string_view name, uint16_t mode, uint16_t size)
      : LevelOneStream(name, mode, size, DeferRegistry{}) {
    // Runs after the delegated constructor has finished the base part. A derived class must not
    // come through this public constructor, because the registry would then be filled while the
    // object is still a LevelOneStream.
    InitRegistry();
  }

 protected:
  // Leaves the registry unfilled: the class that uses this constructor has to call InitRegistry in
  // its own body.
  LevelOneStream(std::string_view name, uint16_t mode, uint16_t size, DeferRegistry)
      : BufferedFileStream(name, mode, size, DeferRegistry{}) {}
  void RegisterTypes() override {
    // The base goes first, so its kinds keep the lower ids: a LevelTwoStream has K1 as 1, K2 as 2
    // and K3 as 3. Another order would change the TypeIds written to files.
    BufferedFileStream::RegisterTypes();
    ++level_one_runs;
    Register(&typeid(K1), &StoreK1, &LoadAny);
  }
};

class LevelTwoStream final : public LevelOneStream {
 public:
  LevelTwoStream(std::string_view name, uint16_t mode, uint16_t size)
      : LevelOneStream(name, mode, size, DeferRegistry{}) {
    InitRegistry();
  }

 protected:
  void RegisterTypes() override {
    LevelOneStream::RegisterTypes();
    ++level_two_runs;
    Register(&typeid(K2), &StoreK2, &LoadAny);
    Register(&typeid(K3), &StoreK3, &LoadAny);
  }
};

TEST_F(StreamTest, TheMostDerivedKindsRegisterTypesFillsTheRegistry) {
  streams_test::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string name = dir.File("kinds");
  struct Case {
    const char* name;
    std::function<std::unique_ptr<Stream>()> build;
    std::vector<KindRef> kinds;
    int one_runs, two_runs;
  };
  const Case cases[] = {
      {"BufferedFileStream",
       [&] { return std::make_unique<BufferedFileStream>(name, 0x3C00, 64); },
       {},
       0,
       0},
      {"LevelOneStream",
       [&] { return std::make_unique<LevelOneStream>(name, 0x3C00, 64); },
       {&typeid(K1)},
       2,
       0},
      {"LevelTwoStream",
       [&] { return std::make_unique<LevelTwoStream>(name, 0x3C00, 64); },
       {&typeid(K1), &typeid(K2), &typeid(K3)},
       2,
       2},
  };
  for (const Case& c : cases) {
    // Reset before the build, since the constructor is what runs RegisterTypes. LevelTwoStream
    // passes through both levels on each of the two passes, which gives 2 and 2.
    level_one_runs = level_two_runs = 0;
    std::unique_ptr<Stream> s = c.build();
    EXPECT_EQ(s->Status, 0) << c.name;
    EXPECT_EQ(level_one_runs, c.one_runs) << c.name;
    EXPECT_EQ(level_two_runs, c.two_runs) << c.name;
    ASSERT_EQ(s->TypeCount(), c.kinds.size()) << c.name;
    for (uint16_t id = 1; id <= s->TypeCount(); ++id) {
      EXPECT_EQ(s->TypeRef(id), c.kinds[id - 1]) << c.name << " TypeId " << id;
    }
  }
}

// A kind with a registry large enough to be the allocation that fails.
class ManyKindsStream final : public BufferedFileStream {
 public:
  ManyKindsStream(std::string_view name, uint16_t mode, uint16_t size)
      : BufferedFileStream(name, mode, size, DeferRegistry{}) {
    InitRegistry();
  }

 protected:
  void RegisterTypes() override {
    // Repeated registrations each take an entry, so one kind is enough to make the registry large.
    for (int i = 0; i < 200; ++i) Register(&typeid(K1), &StoreK1, &LoadAny);
  }
};

TEST_F(StreamTest, MemoryRunningOutWhileAStreamIsSetUpLeavesTheFileUntouched) {
  streams_test::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string name = dir.File("kept");
  const Bytes contents = streams_test::Pattern(100);
  struct Case {
    const char* name;
    std::function<void()> build;
  };
  // Each case has 2000 bytes to spare. The 8000-byte buffer alone exceeds that, while in the
  // second case the 16-byte buffer fits and it is the 200 entries that do not.
  const Case cases[] = {
      {"the buffer", [&] { BufferedFileStream s(name, 0x3C00, 8000); }},
      {"the registry", [&] { ManyKindsStream s(name, 0x3C00, 16); }},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(streams_test::WriteWhole(name, contents)) << c.name;
    // The statement runs in a child process, so the lowered budget and the stop do not reach the
    // later cases. What the child did to the file is still visible afterwards: mode 0x3C00 would
    // have cut it, so unchanged contents show that memory ran out before the file was opened.
    EXPECT_EXIT(
        {
          memory::SetBudget(memory::UsedBytes() + 2000);
          c.build();
        },
        ::testing::ExitedWithCode(kOutOfMemoryStop), "")
        << c.name;
    EXPECT_EQ(streams_test::ReadWhole(name), contents) << c.name;
  }
}

TEST_F(StreamTest, NodeListRoundTripsThroughAFile) {
  streams_test::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string name = dir.File("list");
  {
    OwnedList list;
    const int32_t values[] = {-5, 70000, 200, 12};
    TestNode* nodes[] = {new K1, new K2, new K3, new K1};
    for (int i = 0; i < 4; ++i) {
      nodes[i]->Value = values[i];
      list.List.Append(nodes[i]);
    }
    // The list takes 19 bytes and the buffer holds 8, so the data goes out in pieces, and the K2
    // value at bytes 6 to 9 crosses a buffer boundary.
    LevelTwoStream out(name, 0x3C00, 8);
    list.List.Store(out);
    // Sends out what the buffer still holds, so that a failure of the last write would show in the
    // Status check below.
    out.Flush();
    EXPECT_EQ(out.Status, 0);
  }
  // -5 is FB FF, 70000 is 0x00011170 and so 70 11 01 00, 200 is C8, and 12 is 0C 00, each behind
  // its TypeId.
  EXPECT_EQ(Hex(streams_test::ReadWhole(name)),
            Hex({0x01, 0x00, 0xFB, 0xFF, 0x02, 0x00, 0x70, 0x11, 0x01, 0x00, 0x03, 0x00, 0xC8, 0x01,
                 0x00, 0x0C, 0x00, 0x00, 0x00}));
  // Must be a kind that registers the same types in the same order as the writer, because the file
  // holds nothing but the numbers.
  LevelTwoStream in(name, 0x3D02, 8);
  OwnedList list;
  list.List.Load(in);
  EXPECT_EQ(in.Status, 0);
  const std::vector<const TestNode*> nodes = list.Nodes();
  ASSERT_EQ(nodes.size(), 4u);
  const std::type_info* kinds[] = {&typeid(K1), &typeid(K2), &typeid(K3), &typeid(K1)};
  const int32_t values[] = {-5, 70000, 200, 12};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(KindOf(*nodes[i]), *kinds[i]) << "node " << i;
    EXPECT_EQ(nodes[i]->Value, values[i]) << "node " << i;
  }
}

}  // namespace
}  // namespace vellix
