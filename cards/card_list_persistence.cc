// Where a card list becomes the card block of a card file, and back.
#include "cards/card_list.h"
#include "runtime/memory_budget.h"
#include "streams/stream.h"

namespace vellix {

CardList::CardList(Stream& stream) {
  const int16_t count = stream.ReadInt16();
  RecordSize = stream.ReadUInt16();
  // A failed read leaves Status set and delivers zeros from then on, so the
  // remaining cards could only be zero records of a load the caller refuses;
  // stopping keeps the memory taken in proportion to the bytes really there.
  // Count never exceeds 32767 here, so Insert is never refused. The cards
  // of a load come in a run of blocks: one allocation per card cost more
  // than the reading of a large file.
  memory::BlockRun run(sizeof(CardNode) + RecordSize,
                       count > 0 ? static_cast<std::size_t>(count) : 0);
  for (int16_t i = 0; i < count && stream.Status == 0; ++i) {
    Insert(&run);
    stream.Read(CurrentRecord(), RecordSize);
  }
  Next();
}

void CardList::Store(Stream& stream) const {
  stream.WriteInt16(Count);
  stream.WriteUInt16(RecordSize);
  // A walk of Count steps around the ring, so the current card is the first
  // record written and the mark itself never moves.
  const CardNode* node = Current;
  for (int16_t left = Count; left > 0; --left) {
    stream.Write(node->Record, RecordSize);
    node = node->Next;
  }
}

}  // namespace vellix
