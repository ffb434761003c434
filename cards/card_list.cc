#include "cards/card_list.h"

#include <cstring>
#include <new>

#include "runtime/memory_budget.h"

namespace vellix {

namespace {

constexpr std::size_t kHeader = sizeof(CardNode);

// A card is one block: the node header, then the record. The record pointer
// is taken from the block that the budget returned (which holds an array of
// bytes in its whole length) rather than computed from the header's
// address, so that reaching the record never walks a byte pointer past the
// end of the header object. The header's size is a multiple of its
// alignment and the record is plain bytes, so nothing follows misaligned.
CardNode* NewCard(uint16_t recordSize, memory::BlockRun* run) {
  static_assert(kHeader % alignof(CardNode) == 0);
  auto* block = static_cast<uint8_t*>(run != nullptr ? run->Next()
                                                     : memory::AllocateBlock(kHeader + recordSize));
  auto* node = ::new (block) CardNode;
  node->Record = block + kHeader;
  std::memset(node->Record, 0, recordSize);
  return node;
}

void FreeCard(CardNode* node, memory::BlockReleases* together = nullptr) {
  node->~CardNode();
  if (together != nullptr) {
    together->Release(node);
  } else {
    memory::ReleaseBlock(node);
  }
}

}  // namespace

CardList::CardList(uint16_t recordSize) : RecordSize(recordSize) {}

CardList::~CardList() {
  // The cards given back to the budget in one step: one count per card cost
  // as much as the rest of a large file's release. Backwards, as Delete
  // goes: cards inserted one by one are then freed from the last made,
  // which malloc takes back at least cost.
  memory::BlockReleases together;
  CardNode* node = Current;
  for (int16_t left = Count; left > 0; --left) {
    CardNode* before = node->Prev;
    FreeCard(node, &together);
    node = before;
  }
}

bool CardList::Insert() {
  return Insert(nullptr);
}

bool CardList::Insert(memory::BlockRun* run) {
  if (Count >= kMaxCount) return false;
  CardNode* node = NewCard(RecordSize, run);
  if (Current == nullptr) {
    node->Next = node;
    node->Prev = node;
  } else {
    CardNode* following = Current->Next;
    node->Next = following;
    following->Prev = node;
    node->Prev = Current;
    Current->Next = node;
  }
  Current = node;
  ++Count;
  return true;
}

void CardList::Delete() {
  if (Current == nullptr) return;
  CardNode* gone = Current;
  --Count;
  if (Count == 0) {
    Current = nullptr;
  } else {
    Current = gone->Prev;
    Current->Next = gone->Next;
    gone->Next->Prev = Current;
  }
  FreeCard(gone);
}

void CardList::Next() {
  if (Current != nullptr) Current = Current->Next;
}

void CardList::Prev() {
  if (Current != nullptr) Current = Current->Prev;
}

}  // namespace vellix
