// The cards of one card file in memory: records of one fixed size in a ring
// linked both ways, with one card marked current. The list knows nothing of
// what a record holds; the form lays out its bytes.
//
// Virtual operations in slot order: Done (the destructor).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellix {

namespace memory {
class BlockRun;
}
class Stream;

// One card: the two links and, in the same allocation right behind this
// header, the RecordSize bytes of the record. Nodes are made and released
// only by CardList.
struct CardNode {
  CardNode* Next = nullptr;
  CardNode* Prev = nullptr;
  // The first byte of the record that follows the header in the block.
  uint8_t* Record = nullptr;
};

class CardList {
 public:
  // A list holds at most this many cards, since Count is 16-bit signed in
  // memory and in the card file.
  static constexpr int16_t kMaxCount = INT16_MAX;
  // A card holds at most this many bytes, so that the form's 16-bit signed
  // Size stays the sum of its fields' sizes.
  static constexpr int16_t kMaxRecordSize = INT16_MAX;

  // Init: an empty list for records of recordSize bytes.
  explicit CardList(uint16_t recordSize);

  // Load: the cards of the card block read from the stream (Count, then
  // RecordSize, then Count records), in the block's order; the first record
  // read is current. A negative or zero Count gives an empty list whose
  // RecordSize is the stored one. The stream's Status is not reported: the
  // caller tests it after the whole transfer.
  //
  // Once Status is non-zero every further read delivers only zeros, so the
  // cards still to come would all be zero records and the caller is bound to
  // refuse the load. Load therefore stops making cards there: the card whose
  // read failed is kept (it reads as zeros), no further card is made. A
  // short file claiming 32767 records of 65535 bytes thus costs one record
  // of the budget, not two gigabytes. The cards of a load are cut from a few
  // large pieces of memory (memory::BlockRun), each counted as a card that
  // Insert makes.
  explicit CardList(Stream& stream);

  CardList(const CardList&) = delete;
  CardList& operator=(const CardList&) = delete;

  // Done: deletes all Count cards. Pointers from CurrentRecord die with them.
  virtual ~CardList();

  // Writes the card block: Count and RecordSize (16-bit little-endian), then
  // the records in ring order starting at the current card. The current card
  // is the same afterwards. Does not look at the stream's Status.
  void Store(Stream& stream) const;

  // The current card's RecordSize bytes; null when the list is empty. Stays
  // valid until that card is deleted.
  uint8_t* CurrentRecord() const { return Current == nullptr ? nullptr : Current->Record; }

  // Links a new card in after the current one and makes it current. Its
  // record starts as RecordSize zero bytes; callers fill it straight away.
  // Returns false, and changes nothing, when the list already holds
  // kMaxCount cards. Running out of memory stops the program (error 203).
  bool Insert();
  // Unlinks and releases the current card; the card before it becomes
  // current. Does nothing on an empty list.
  void Delete();
  // Move the mark one card forwards / backwards, wrapping around the ring.
  // Do nothing on an empty list.
  void Next();
  void Prev();

  // Read these; change them only through the operations above.
  // Null exactly when Count is 0.
  CardNode* Current = nullptr;
  int16_t Count = 0;
  // Fixed for the life of the list.
  uint16_t RecordSize = 0;

 private:
  // Insert, the new card's block cut from `run` (the load's) or, when null,
  // one of its own.
  bool Insert(memory::BlockRun* run);
};

}  // namespace vellix
