#include "cards/card_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "runtime/memory_budget.h"

namespace vellix {
namespace {

// Cards of one byte, each holding its label. A ring is written as the labels
// from the current card onwards: "DABC" is D current, then A, B and C.
std::string RingFromCurrent(const CardList& list) {
  std::string labels;
  const CardNode* node = list.Current;
  for (int16_t i = 0; i < list.Count; ++i) {
    EXPECT_EQ(node->Next->Prev, node) << "links disagree at " << labels;
    labels += static_cast<char>(node->Record[0]);
    node = node->Next;
  }
  EXPECT_EQ(node, list.Current) << "ring does not close after Count cards";
  return labels;
}

void InsertLabel(CardList& list, char label) {
  ASSERT_TRUE(list.Insert());
  list.CurrentRecord()[0] = static_cast<uint8_t>(label);
}

// The labels in ring order, the card at index `current` made current.
void Fill(CardList& list, const std::string& labels, int current) {
  for (char label : labels) InsertLabel(list, label);
  list.Next();
  for (int i = 0; i < current; ++i) list.Next();
}

TEST(CardListTest, OperationsKeepTheRing) {
  struct Case {
    const char* name;
    const char* labels;
    int current;
    // I inserts a card labelled D, X deletes, N is Next, P is Prev.
    const char* ops;
    const char* expected;
  };
  const Case cases[] = {
      {"insert into empty", "", 0, "I", "D"},
      {"insert after last", "ABC", 2, "I", "DABC"},
      {"insert after first", "ABC", 0, "I", "DBCA"},
      {"delete middle", "ABC", 1, "X", "AC"},
      {"delete first makes last current", "ABC", 0, "X", "CB"},
      {"delete only card", "A", 0, "X", ""},
      {"delete all then insert", "AB", 0, "XXI", "D"},
      {"next wraps", "ABC", 2, "N", "ABC"},
      {"prev wraps", "ABC", 0, "P", "CAB"},
      {"next and prev on one card", "A", 0, "NPN", "A"},
      {"next on empty", "", 0, "N", ""},
      {"prev on empty", "", 0, "P", ""},
      {"delete on empty", "", 0, "X", ""},
      {"mixed walk", "ABCE", 1, "NXPI", "DBEA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CardList list(1);
    Fill(list, c.labels, c.current);
    for (const char* op = c.ops; *op != '\0'; ++op) {
      switch (*op) {
        case 'I':
          InsertLabel(list, 'D');
          break;
        case 'X':
          list.Delete();
          break;
        case 'N':
          list.Next();
          break;
        case 'P':
          list.Prev();
          break;
      }
    }
    const std::string expected = c.expected;
    EXPECT_EQ(RingFromCurrent(list), expected);
    EXPECT_EQ(list.Count, static_cast<int16_t>(expected.size()));
    EXPECT_EQ(list.Current == nullptr, expected.empty());
  }
}

TEST(CardListTest, SingleCardIsLinkedToItself) {
  CardList list(4);
  ASSERT_TRUE(list.Insert());
  ASSERT_NE(list.Current, nullptr);
  EXPECT_EQ(list.Current->Next, list.Current);
  EXPECT_EQ(list.Current->Prev, list.Current);
}

TEST(CardListTest, EmptyListHasNoRecord) {
  CardList list(21);
  EXPECT_EQ(list.CurrentRecord(), nullptr);
  EXPECT_EQ(list.Count, 0);
  EXPECT_EQ(list.RecordSize, 21);
}

// Records are RecordSize bytes of their own: writing every byte of each card
// leaves the others whole (the sanitizer build also sees any overrun), and a
// record stays where it is while other cards come and go.
TEST(CardListTest, RecordsAreSeparateAndStayPut) {
  constexpr uint16_t kSize = 37;
  CardList list(kSize);
  ASSERT_TRUE(list.Insert());
  uint8_t* first = list.CurrentRecord();
  EXPECT_EQ(first, list.Current->Record);
  for (uint16_t i = 0; i < kSize; ++i) EXPECT_EQ(first[i], 0) << "byte " << i;
  for (uint8_t fill = 1; fill <= 3; ++fill) {
    ASSERT_TRUE(list.Insert());
    for (uint16_t i = 0; i < kSize; ++i) list.CurrentRecord()[i] = fill;
  }
  list.Delete();  // the card filled with 3
  list.Delete();  // the card filled with 2
  EXPECT_EQ(list.CurrentRecord()[0], 1);
  list.Next();
  EXPECT_EQ(list.CurrentRecord(), first);
  for (uint16_t i = 0; i < kSize; ++i) EXPECT_EQ(first[i], 0) << "byte " << i;
}

TEST(CardListTest, InsertRefusedAtTheCountLimit) {
  CardList list(1);
  for (int i = 0; i < CardList::kMaxCount; ++i) ASSERT_TRUE(list.Insert()) << "card " << i;
  ASSERT_EQ(list.Count, 32767);
  list.CurrentRecord()[0] = 'L';
  const CardNode* last = list.Current;
  EXPECT_FALSE(list.Insert());
  EXPECT_EQ(list.Count, 32767);
  EXPECT_EQ(list.Current, last);
  EXPECT_EQ(list.Current->Next->Prev, last);
  // Below the limit again, insertion works.
  list.Delete();
  EXPECT_TRUE(list.Insert());
  EXPECT_EQ(list.Count, 32767);
}

// Done releases every card, whatever card is current and however the ring
// was built; an empty list releases nothing.
TEST(CardListTest, DoneReleasesAllCards) {
  const std::size_t before = memory::UsedBytes();
  { CardList empty(100); }
  EXPECT_EQ(memory::UsedBytes(), before);
  {
    CardList list(100);
    Fill(list, "ABCDE", 3);
    list.Delete();
    InsertLabel(list, 'F');
    EXPECT_GT(memory::UsedBytes(), before);
  }
  EXPECT_EQ(memory::UsedBytes(), before);
}

}  // namespace
}  // namespace vellix
