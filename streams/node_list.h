// An intrusive circular singly linked list, held by a pointer to its last
// node. The link lives in the node, so the list never allocates; a node is
// in at most one list at a time.
#pragma once

namespace vellix {

class Stream;

class ListNode {
 public:
  ListNode() = default;
  ListNode(const ListNode&) = delete;
  ListNode& operator=(const ListNode&) = delete;
  virtual ~ListNode() = default;  // Done

  // The node whose Next is this node, found by walking the ring.
  // REQUIRES: the node is in a list.
  ListNode* Prev();

  // The following node in the ring; set by the list when it links the node
  // in, left as it was when the node is removed.
  ListNode* Next = nullptr;
};

class NodeList {
 public:
  // Forgets the nodes held so far (does not destroy them); also how a new
  // list starts.
  void Clear() { Last = nullptr; }
  bool IsEmpty() const { return Last == nullptr; }
  // Null when empty.
  ListNode* First() const { return Last == nullptr ? nullptr : Last->Next; }
  // Null after the last node: the walk from the first to the last.
  ListNode* Next(const ListNode* node) const { return node == Last ? nullptr : node->Next; }
  void InsertFirst(ListNode* node);
  void Append(ListNode* node);
  // Unlinks the node if it is in the list; otherwise nothing happens.
  void Remove(ListNode* node);
  // Unlinks and destroys every node, first to last; the list ends empty.
  void DeleteAll();

  // Makes the list the objects read from the stream up to the first null
  // (the end mark, an unknown TypeId or a stream error). Nodes held before
  // are forgotten.
  void Load(Stream& stream);
  // Writes every node through the stream's Put, then the end mark.
  void Store(Stream& stream) const;

  ListNode* Last = nullptr;
};

}  // namespace vellix
