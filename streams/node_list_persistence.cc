// Store and Load of NodeList: the list travels as its nodes' objects one
// after the other, ended by the null object.
#include "streams/node_list.h"
#include "streams/stream.h"

namespace vellix {

void NodeList::Store(Stream& stream) const {
  for (const ListNode* p = First(); p != nullptr; p = Next(p)) stream.Put(p);
  stream.Put(nullptr);
}

void NodeList::Load(Stream& stream) {
  Clear();
  while (ListNode* p = stream.Get()) Append(p);
}

}  // namespace vellix
