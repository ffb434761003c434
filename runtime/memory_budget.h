// The one memory budget through which every allocation of the programs goes:
// the global operator new and operator delete are replaced, so containers
// and strings count too. An allocation that the budget cannot meet is the
// run-time stop 203.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellix::memory {

// The budget is the smaller of the memory available when the program starts
// and 2^31 - 1 bytes.
// Bytes still free for allocation, as the browser's title line shows them.
int32_t FreeBytes();
// Bytes currently held by live allocations (their requested sizes).
std::size_t UsedBytes();
// Sets the total budget; tests use it to make memory run out.
void SetBudget(std::size_t total_bytes);
std::size_t Budget();

// A block of `size` bytes counted as operator new counts it, for an owner
// that gives its blocks back by ReleaseBlock, so that some of them may come
// from a BlockRun. Running out of the budget is the run-time stop 203.
void* AllocateBlock(std::size_t size);
// Gives back a block of AllocateBlock or of a BlockRun.
void ReleaseBlock(void* block) noexcept;

// Blocks given back together, as a list that goes away gives back its
// cards: the budget gets their bytes back in one step when this ends, the
// same bytes as ReleaseBlock of each. Nothing may allocate in between.
class BlockReleases {
 public:
  BlockReleases() = default;
  ~BlockReleases();
  BlockReleases(const BlockReleases&) = delete;
  BlockReleases& operator=(const BlockReleases&) = delete;
  void Release(void* block) noexcept;

 private:
  std::size_t bytes_ = 0;
};

// Blocks of one size made one after another, as a load makes the cards of a
// file, for a loop that allocates nothing else between its blocks. Each
// counts against the budget as AllocateBlock of that size counts it: the
// free bytes once the run ends, and the block where memory runs out, are
// those of one allocation per block. Where the budget holds all the blocks
// still expected, it takes them in one step at the first and the run gives
// back those it did not make when it ends; in between, the budget already
// holds them. The memory itself comes in few pieces: one for the blocks
// expected, its blocks on large pages where it is large, so that a load pays
// neither an allocation nor a page fault per block, and only the pages that
// the blocks made touch take memory, so that a load that stops early does
// not hold what the file claimed; where the budget has no room for them all
// and their piece, allocations of their own; past what was expected, pieces
// as large as the blocks made so far. A piece goes back to the heap when its last block
// is given back; until then the blocks given back in it are not used again.
struct RunPiece;  // a piece of memory of a BlockRun

class BlockRun {
 public:
  // Blocks of `size` bytes, of which about `expected` are to come (a count
  // that a file claims): no piece is larger than that many.
  BlockRun(std::size_t size, std::size_t expected);
  ~BlockRun();
  BlockRun(const BlockRun&) = delete;
  BlockRun& operator=(const BlockRun&) = delete;

  // The next block, aligned for every fundamental type; uninitialised.
  void* Next();

 private:
  std::size_t size_;
  std::size_t stride_;
  std::size_t expected_;
  std::size_t made_ = 0;
  std::size_t held_ = 0;  // blocks that the budget holds and are still to make
  RunPiece* piece_ = nullptr;
  unsigned char* free_ = nullptr;  // the next block's header in the piece
  std::size_t left_ = 0;           // blocks still free in the piece
  bool alone_ = false;             // a piece could not be had: each block an allocation of its own
};

}  // namespace vellix::memory
