/*
 * Exercises a circular linked list through a table of cases and two tests of its raw links. Each
 * case edits a fresh list, using nodes created on first mention; one shared body then checks the
 * walk, the ring links and the order of destruction against a single expected string. Nodes add
 * their name to a shared log as they die, so the log shows both which were destroyed and in what
 * order. The log must outlive the nodes, and nodes left out of the list are deleted by the tests
 * themselves.
 */
#include "streams/node_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace vellix {
namespace {

// A node that knows its name and writes it to a log when destroyed.
class NamedNode : public ListNode {
 public:
  NamedNode(char name, std::string& log) : name_(name), log_(log) {}
  ~NamedNode() override { log_.push_back(name_); }
  char name() const { return name_; }

 private:
  char name_;
  std::string& log_;
};

// The cast is unchecked, so it holds only for lists filled with NamedNode objects, as the lists
// here are.
char NameOf(const ListNode* node) {
  return static_cast<const NamedNode*>(node)->name();
}

// The nodes of one case, A, B, C and X, allocated as the list expects. A node
// that the list does not destroy is destroyed by the case afterwards.
struct Nodes {
  std::string log;
  // Raw pointers stay here after the list destroys their nodes, so after DeleteAll the names may
  // be used but not each pointer.
  std::map<char, NamedNode*> by_name;
  NamedNode* operator[](char name) {
    // operator[] of the map adds a null pointer for a new name; taking it by reference stores the
    // new node in that slot, so asking again gives the same node.
    auto& node = by_name[name];
    if (node == nullptr) node = new NamedNode(name, log);
    return node;
  }
};

struct Case {
  const char* name;
  std::function<void(NodeList&, Nodes&)> act;
  std::string order;  // First to last by the list's walk
};

void AppendAll(NodeList& list, Nodes& nodes, const std::string& names) {
  for (char name : names) list.Append(nodes[name]);
}

TEST(NodeListTest, Cases) {
  const Case cases[] = {
      {"empty", [](NodeList&, Nodes&) {}, ""},
      {"remove from empty", [](NodeList& l, Nodes& n) { l.Remove(n['A']); }, ""},
      {"append to empty", [](NodeList& l, Nodes& n) { AppendAll(l, n, "A"); }, "A"},
      {"append three", [](NodeList& l, Nodes& n) { AppendAll(l, n, "ABC"); }, "ABC"},
      {"insert first into empty", [](NodeList& l, Nodes& n) { l.InsertFirst(n['X']); }, "X"},
      {"insert first before A, B",
       [](NodeList& l, Nodes& n) {
         AppendAll(l, n, "AB");
         l.InsertFirst(n['X']);
       },
       "XAB"},
      {"remove the middle",
       [](NodeList& l, Nodes& n) {
         AppendAll(l, n, "ABC");
         l.Remove(n['B']);
       },
       "AC"},
      {"remove the last",
       [](NodeList& l, Nodes& n) {
         AppendAll(l, n, "ABC");
         l.Remove(n['C']);
       },
       "AB"},
      {"remove the first",
       [](NodeList& l, Nodes& n) {
         AppendAll(l, n, "ABC");
         l.Remove(n['A']);
       },
       "BC"},
      {"remove the only node",
       [](NodeList& l, Nodes& n) {
         AppendAll(l, n, "A");
         l.Remove(n['A']);
       },
       ""},
      {"remove a node of no list",
       [](NodeList& l, Nodes& n) {
         AppendAll(l, n, "ABC");
         l.Remove(n['X']);
       },
       "ABC"},
      {"remove a node of another list",
       [](NodeList& l, Nodes& n) {
         AppendAll(l, n, "AB");
         NodeList other;
         other.Append(n['X']);
         other.Append(n['C']);
         // Both nodes are linked, but in other, so removing them through l must change neither
         // ring. They are missing from the expected "AB", so the final loop deletes them.
         l.Remove(n['C']);
         l.Remove(n['X']);
         EXPECT_EQ(other.First(), n['X']);
         EXPECT_EQ(other.Next(n['X']), n['C']);
       },
       "AB"},
      {"remove then append again",
       [](NodeList& l, Nodes& n) {
         AppendAll(l, n, "ABC");
         l.Remove(n['A']);
         l.Append(n['A']);
       },
       "BCA"},
      {"clear forgets without destroying",
       [](NodeList& l, Nodes& n) {
         AppendAll(l, n, "ABC");
         l.Clear();
         EXPECT_EQ(n.log, "");
       },
       ""},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Nodes nodes;
    NodeList list;
    list.Clear();
    c.act(list, nodes);

    std::string order;
    for (ListNode* p = list.First(); p != nullptr; p = list.Next(p)) order.push_back(NameOf(p));
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(list.IsEmpty(), c.order.empty());
    if (c.order.empty()) {
      EXPECT_EQ(list.First(), nullptr);
    } else {
      // One ring held by its last node: Last is the last of the walk, its
      // Next the first, and each node's Prev the one before it.
      EXPECT_EQ(NameOf(list.Last), c.order.back());
      EXPECT_EQ(list.Last->Next, list.First());
      for (std::size_t i = 0; i < c.order.size(); ++i) {
        ListNode* node = nodes[c.order[i]];
        // For "XAB" at i = 0, next is A and prev is index (0 + 3 - 1) % 3 = 2, B. Adding the size
        // before subtracting 1 keeps the unsigned index from wrapping below zero.
        const char next = c.order[(i + 1) % c.order.size()];
        const char prev = c.order[(i + c.order.size() - 1) % c.order.size()];
        EXPECT_EQ(NameOf(node->Next), next) << "Next of " << c.order[i];
        EXPECT_EQ(NameOf(node->Prev()), prev) << "Prev of " << c.order[i];
      }
    }

    // DeleteAll destroys exactly the listed nodes, first to last.
    list.DeleteAll();
    // The log runs from the start of the case, so equality also shows that act destroyed nothing.
    EXPECT_EQ(nodes.log, c.order);
    EXPECT_TRUE(list.IsEmpty());
    // A second call finds an empty list and must not touch the freed nodes again.
    list.DeleteAll();
    EXPECT_EQ(nodes.log, c.order);
    for (auto& [name, node] : nodes.by_name) {
      // Tests the name, not the node, which may be gone. After "remove the middle" the list has
      // destroyed A and C, so B is deleted here and the log ends as "ACB".
      if (c.order.find(name) == std::string::npos) delete node;
    }
    EXPECT_EQ(nodes.log.size(), nodes.by_name.size()) << "every node destroyed exactly once";
  }
}

TEST(NodeListTest, NextOfTheLastIsNullButItsOwnLinkWraps) {
  std::string log;
  NodeList list;
  auto* a = new NamedNode('A', log);
  list.Append(a);
  EXPECT_EQ(list.First(), a);
  // A ring of one closes on itself, so the walk has to stop at Last and not at a null link.
  EXPECT_EQ(list.Next(a), nullptr);
  EXPECT_EQ(a->Next, a);
  EXPECT_EQ(a->Prev(), a);
  list.DeleteAll();
  EXPECT_EQ(log, "A");
}

TEST(NodeListTest, RemoveLeavesTheRemovedNodesLinkAlone) {
  std::string log;
  NodeList list;
  auto* a = new NamedNode('A', log);
  auto* b = new NamedNode('B', log);
  auto* c = new NamedNode('C', log);
  list.Append(a);
  list.Append(b);
  list.Append(c);
  list.Remove(b);
  // The removed node still points at its old successor, although the list no longer reaches it.
  // Deleting it by hand first puts B at the head of the log.
  EXPECT_EQ(b->Next, c);
  delete b;
  list.DeleteAll();
  EXPECT_EQ(log, "BAC");
}

}  // namespace
}  // namespace vellix
