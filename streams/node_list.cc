/*
 * Keeps the ring closed through Last, whose Next is the first node, so both ends are reached
 * without a walk.
 */
#include "streams/node_list.h"

namespace vellix {

ListNode* ListNode::Prev() {
  ListNode* q = this;
  while (q->Next != this) q = q->Next;
  return q;
}

void NodeList::InsertFirst(ListNode* node) {
  if (Last == nullptr) {
    Last = node;
  } else {
    node->Next = Last->Next;
  }
  Last->Next = node;
}

void NodeList::Append(ListNode* node) {
  InsertFirst(node);
  // The node now sits between old last and first; moving Last makes it the end.
  Last = node;
}

void NodeList::Remove(ListNode* node) {
  if (Last == nullptr) return;
  ListNode* q = Last;
  while (q->Next != node && q->Next != Last) q = q->Next;
  if (q->Next != node) return;
  q->Next = node->Next;
  // q equals node only when it was alone.
  if (node == Last) Last = (q == node) ? nullptr : q;
}

void NodeList::DeleteAll() {
  while (!IsEmpty()) {
    ListNode* p = First();
    Remove(p);
    delete p;
  }
}

}  // namespace vellix
