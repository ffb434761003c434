#include "streams/node_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vellix {
namespace {

// Nodes named by a letter, logging their destruction.
std::string destroyed;

struct Named : ListNode {
  explicit Named(char n) : Name(n) {}
  ~Named() override { destroyed += Name; }
  char Name;
};

std::string Walk(const NodeList& list) {
  std::string out;
  for (const ListNode* p = list.First(); p != nullptr; p = list.Next(p)) {
    out += static_cast<const Named*>(p)->Name;
  }
  return out;
}

TEST(NodeListTest, LinkingAndUnlinkingKeepTheRing) {
  struct Case {
    const char* name;
    std::function<void(NodeList&, Named&, Named&, Named&, Named&)> run;  // A B C X
    std::string order;
    char last;  // 0: empty
  };
  const Case cases[] = {
      {"empty", [](auto&, auto&, auto&, auto&, auto&) {}, "", 0},
      {"append A", [](NodeList& l, Named& a, auto&, auto&, auto&) { l.Append(&a); }, "A", 'A'},
      {"append A B C",
       [](NodeList& l, Named& a, Named& b, Named& c, auto&) {
         l.Append(&a);
         l.Append(&b);
         l.Append(&c);
       },
       "ABC", 'C'},
      {"insert X first before A B",
       [](NodeList& l, Named& a, Named& b, auto&, Named& x) {
         l.Append(&a);
         l.Append(&b);
         l.InsertFirst(&x);
       },
       "XAB", 'B'},
      {"insert first on empty",
       [](NodeList& l, auto&, auto&, auto&, Named& x) { l.InsertFirst(&x); }, "X", 'X'},
      {"remove B of A B C",
       [](NodeList& l, Named& a, Named& b, Named& c, auto&) {
         l.Append(&a);
         l.Append(&b);
         l.Append(&c);
         l.Remove(&b);
       },
       "AC", 'C'},
      {"remove C of A B C",
       [](NodeList& l, Named& a, Named& b, Named& c, auto&) {
         l.Append(&a);
         l.Append(&b);
         l.Append(&c);
         l.Remove(&c);
       },
       "AB", 'B'},
      {"remove the only node",
       [](NodeList& l, Named& a, auto&, auto&, auto&) {
         l.Append(&a);
         l.Remove(&a);
       },
       "", 0},
      {"remove a node not in the list",
       [](NodeList& l, Named& a, Named& b, auto&, Named& x) {
         l.Append(&a);
         l.Append(&b);
         l.Remove(&x);
       },
       "AB", 'B'},
      {"remove from empty", [](NodeList& l, auto&, auto&, auto&, Named& x) { l.Remove(&x); }, "",
       0},
  };
  for (const Case& c : cases) {
    Named a('A'), b('B'), cc('C'), x('X');
    NodeList list;
    c.run(list, a, b, cc, x);
    EXPECT_EQ(Walk(list), c.order) << c.name;
    EXPECT_EQ(list.IsEmpty(), c.last == 0) << c.name;
    if (c.last == 0) continue;
    EXPECT_EQ(static_cast<Named*>(list.Last)->Name, c.last) << c.name;
    // The ring closes: the last node's own link is the first node, and
    // every node is the Next of its Prev.
    EXPECT_EQ(list.Last->Next, list.First()) << c.name;
    for (ListNode* p = list.First(); p != nullptr; p = list.Next(p)) {
      EXPECT_EQ(p->Prev()->Next, p) << c.name;
    }
  }
  destroyed.clear();
}

TEST(NodeListTest, PrevWalksTheRing) {
  Named a('A'), b('B'), c('C');
  NodeList list;
  list.Append(&a);
  EXPECT_EQ(a.Prev(), &a);
  list.Append(&b);
  list.Append(&c);
  EXPECT_EQ(a.Prev(), &c);
  EXPECT_EQ(b.Prev(), &a);
  destroyed.clear();
}

TEST(NodeListTest, ClearForgetsAndDeleteAllDestroysFirstToLast) {
  destroyed.clear();
  NodeList list;
  list.Append(new Named('A'));
  list.Append(new Named('B'));
  list.InsertFirst(new Named('C'));
  ListNode* last = list.Last;
  list.Clear();
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(destroyed, "");
  list.Last = last;  // take them back to destroy them
  list.DeleteAll();
  EXPECT_EQ(destroyed, "CAB");
  EXPECT_TRUE(list.IsEmpty());
  list.DeleteAll();
  EXPECT_EQ(destroyed, "CAB");
}

}  // namespace
}  // namespace vellix
