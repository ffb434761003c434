// The global operator new and operator delete, replaced so that every
// allocation of the programs is counted against one budget.
#include "runtime/memory_budget.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/runtime_stop.h"

// Under AddressSanitizer a run's pieces are poisoned but for the blocks in
// use, so that a card read past its end or after its release is still
// caught as when each block was an allocation of its own.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELLIX_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VELLIX_ADDRESS_SANITIZER 1
#endif
#ifdef VELLIX_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#define VELLIX_POISON(at, length) ASAN_POISON_MEMORY_REGION(at, length)
#define VELLIX_UNPOISON(at, length) ASAN_UNPOISON_MEMORY_REGION(at, length)
#else
#define VELLIX_POISON(at, length) ((void)(at), (void)(length))
#define VELLIX_UNPOISON(at, length) ((void)(at), (void)(length))
#endif

namespace vellix::memory {
namespace {

constexpr std::size_t kMaxBudget = 0x7FFFFFFF;

// Each block carries its size in a header, so that delete can give back what
// new took, and the piece of a BlockRun that holds it (null for a block of
// its own). The header keeps the block aligned for every fundamental type.
constexpr std::size_t kHeader = alignof(std::max_align_t);
static_assert(sizeof(std::size_t) + sizeof(void*) <= kHeader);

std::size_t AvailableAtStart() {
  const long pages = ::sysconf(_SC_AVPHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  std::size_t available = kMaxBudget;
  if (pages > 0 && page_size > 0) {
    const auto bytes =
        static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(page_size);
    if (bytes < available) available = static_cast<std::size_t>(bytes);
  }
  rlimit limit{};
  if (::getrlimit(RLIMIT_DATA, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < available) {
    available = static_cast<std::size_t>(limit.rlim_cur);
  }
  return available;
}

struct State {
  std::atomic<std::size_t> budget{0};
  std::atomic<std::size_t> used{0};
  std::atomic<bool> initialised{false};
};

State& TheState() {
  static State state;  // constant-initialised: usable before main
  if (!state.initialised.load(std::memory_order_acquire)) {
    state.budget.store(AvailableAtStart(), std::memory_order_relaxed);
    state.initialised.store(true, std::memory_order_release);
  }
  return state;
}

[[noreturn]] void OutOfMemory(const void* where) {
  // The stop's own output must not fail for want of memory.
  TheState().budget.store(static_cast<std::size_t>(-1) / 2);
  RunTimeErrorAt(kOutOfMemoryStop, where);
}

bool Take(std::size_t bytes) {
  State& s = TheState();
  std::size_t used = s.used.load(std::memory_order_relaxed);
  do {
    const std::size_t budget = s.budget.load(std::memory_order_relaxed);
    if (used > budget || bytes > budget - used) return false;
  } while (!s.used.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
  return true;
}

// What the budget holds beyond what is used.
std::size_t Room() {
  State& s = TheState();
  const std::size_t budget = s.budget.load(std::memory_order_relaxed);
  const std::size_t used = s.used.load(std::memory_order_relaxed);
  return used >= budget ? 0 : budget - used;
}

void Give(std::size_t bytes) {
  TheState().used.fetch_sub(bytes, std::memory_order_relaxed);
}

void* Allocate(std::size_t size, const void* where, bool nothrow) {
  if (size > kMaxBudget || !Take(size)) {
    if (nothrow) return nullptr;
    OutOfMemory(where);
  }
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (block == nullptr) {
    Give(size);
    if (nothrow) return nullptr;
    OutOfMemory(where);
  }
  std::memcpy(block, &size, sizeof size);
  const void* alone = nullptr;
  std::memcpy(block + sizeof size, &alone, sizeof alone);
  return block + kHeader;
}

void LetGo(RunPiece* piece);

// Frees the block and returns its counted size, which the caller gives
// back to the budget.
std::size_t Unmake(void* p) {
  if (p == nullptr) return 0;
  auto* block = static_cast<unsigned char*>(p) - kHeader;
  VELLIX_UNPOISON(block, kHeader);
  std::size_t size;
  std::memcpy(&size, block, sizeof size);
  RunPiece* piece;
  std::memcpy(&piece, block + sizeof size, sizeof piece);
  if (piece == nullptr) {
    std::free(block);
    return size;
  }
#ifdef VELLIX_ADDRESS_SANITIZER
  // A block of a run given back twice: its bytes are poisoned since the
  // first time. Reaching them is the sanitizer's report, where the piece
  // would otherwise be let go of once too often.
  if (size > 0 && __asan_address_is_poisoned(p)) {
    VELLIX_POISON(block, kHeader);
    (void)*static_cast<volatile unsigned char*>(p);
  }
#endif
  VELLIX_POISON(block, kHeader + size);
  LetGo(piece);
  return size;
}

void Release(void* p) {
  Give(Unmake(p));
}

// Over-aligned blocks keep the size and the start of the malloc block in
// front of the aligned address.
void* AllocateAligned(std::size_t size, std::size_t alignment, const void* where, bool nothrow) {
  if (alignment < kHeader) alignment = kHeader;
  const std::size_t extra = alignment + 2 * sizeof(void*);
  if (size > kMaxBudget || !Take(size)) {
    if (nothrow) return nullptr;
    OutOfMemory(where);
  }
  auto* raw = static_cast<unsigned char*>(std::malloc(size + extra));
  if (raw == nullptr) {
    Give(size);
    if (nothrow) return nullptr;
    OutOfMemory(where);
  }
  auto address = reinterpret_cast<uintptr_t>(raw) + 2 * sizeof(void*);
  address = (address + alignment - 1) & ~(static_cast<uintptr_t>(alignment) - 1);
  auto* aligned = reinterpret_cast<unsigned char*>(address);
  std::memcpy(aligned - sizeof(void*), &raw, sizeof raw);
  std::memcpy(aligned - 2 * sizeof(void*), &size, sizeof size);
  return aligned;
}

void ReleaseAligned(void* p) {
  if (p == nullptr) return;
  auto* aligned = static_cast<unsigned char*>(p);
  unsigned char* raw;
  std::size_t size;
  std::memcpy(&raw, aligned - sizeof(void*), sizeof raw);
  std::memcpy(&size, aligned - 2 * sizeof(void*), sizeof size);
  Give(size);
  std::free(raw);
}

}  // namespace

// A piece of a run: this header, then the blocks, each behind a header of
// its own. Held by the run while it cuts from it and by every live block.
struct RunPiece {
  std::size_t holders = 1;
  std::size_t bytes = 0;  // the whole piece, this header included
  std::size_t used = 0;   // from the piece's start to the end of the last block cut
};

namespace {

constexpr std::size_t kPieceHeader = (sizeof(RunPiece) + kHeader - 1) / kHeader * kHeader;
// Behind the last block cut, the header of the next one is poisoned: a block
// read past its end finds poison, as past an allocation of its own, even
// where the block fills its stride.
std::size_t PoisonedEnd(const RunPiece& piece) {
  return std::min(piece.used + kHeader, piece.bytes);
}

// The first piece of a run that does not know how many blocks will come.
constexpr std::size_t kFirstPieceBytes = 64 * 1024;
constexpr std::size_t kLargestPieceBytes = std::size_t{1} << 30;
// From this size on the blocks of a piece start on a large page, which the
// system is asked to back with large pages: a few page faults for the cards
// of a whole file instead of one per 4096 bytes.
constexpr std::size_t kLargePage = std::size_t{2} << 20;

void LetGo(RunPiece* piece) {
  if (--piece->holders > 0) return;
  const std::size_t poisoned = PoisonedEnd(*piece);
  piece->~RunPiece();
  VELLIX_UNPOISON(piece, poisoned);
  std::free(piece);
}

// A large piece comes from the heap and goes back to it, so that the memory
// of a load's cards serves what comes after them (the cards that replace
// them, say) as the cards' own allocations once did; malloc would otherwise
// map it apart and give it back to the system. Only the pages touched take
// memory, so a load that stops early holds about what it made. Set once,
// before the first piece.
void* PieceMemory(std::size_t bytes) {
  static const bool kept_in_the_heap = [] {
    (void)::mallopt(M_MMAP_THRESHOLD, 64 << 20);
    (void)::mallopt(M_TRIM_THRESHOLD, 64 << 20);
    return true;
  }();
  (void)kept_in_the_heap;
  return std::malloc(bytes);
}

}  // namespace

BlockRun::BlockRun(std::size_t size, std::size_t expected)
    : size_(size),
      stride_(kHeader + (size + kHeader - 1) / kHeader * kHeader),
      expected_(expected) {}

BlockRun::~BlockRun() {
  Give(held_ * size_);
  if (piece_ != nullptr) LetGo(piece_);
}

void* BlockRun::Next() {
  if (held_ == 0) {
    // The blocks still expected in one step where the budget holds them
    // all, and has room for the piece that they take (their headers, the
    // rounding, the large page) too. Else, short of what was expected, the
    // file claims more than there is memory for: this block is an
    // allocation of its own, so that memory runs out, in the budget and in
    // the system, at the very block where allocations of their own would.
    std::size_t ahead = made_ < expected_ ? expected_ - made_ : 1;
    if (size_ > 0 && ahead > kMaxBudget / size_) ahead = kMaxBudget / size_;
    if (ahead > 1 && Take(ahead * size_)) {
      held_ = ahead;
      if (Room() < kPieceHeader + ahead * stride_ + kLargePage) {
        Give(ahead * size_);
        held_ = 0;
      }
    }
    if (held_ == 0 && made_ < expected_) {
      ++made_;
      return Allocate(size_, __builtin_return_address(0), false);
    }
    if (held_ == 0) {
      if (size_ > kMaxBudget || !Take(size_)) OutOfMemory(__builtin_return_address(0));
      held_ = 1;
    }
  }
  if (alone_) {
    // As the cards' own allocations were made: memory runs out at the very
    // card where it ran out for them.
    auto* raw = static_cast<unsigned char*>(std::malloc(size_ + kHeader));
    if (raw == nullptr) {
      Give(held_ * size_);
      held_ = 0;
      OutOfMemory(__builtin_return_address(0));
    }
    --held_;
    ++made_;
    std::memcpy(raw, &size_, sizeof size_);
    const void* no_piece = nullptr;
    std::memcpy(raw + sizeof size_, &no_piece, sizeof no_piece);
    return raw + kHeader;
  }
  if (left_ == 0) {
    // The blocks still expected, else as many as were made: a run that goes
    // on past what it expected grows its pieces in proportion.
    std::size_t blocks = made_ < expected_ ? expected_ - made_ : made_;
    if (blocks < kFirstPieceBytes / stride_ && made_ >= expected_) {
      blocks = kFirstPieceBytes / stride_;
    }
    if (blocks > kLargestPieceBytes / stride_) blocks = kLargestPieceBytes / stride_;
    if (blocks == 0) blocks = 1;
    const bool large = blocks * stride_ >= kLargePage;
    // A large piece has room to start its blocks on a large page.
    const std::size_t bytes = kPieceHeader + blocks * stride_ + (large ? kLargePage : 0);
    auto* raw = static_cast<unsigned char*>(PieceMemory(bytes));
    if (raw == nullptr) {
      // The heap refuses what the budget allowed (an address-space limit,
      // ulimit -v, that the budget does not see): the blocks one by one
      // may still fit where a piece of them all with its large-page margin
      // does not, and a load that their own allocations completed must not
      // stop.
      alone_ = true;
      return Next();
    }
    std::size_t first = kPieceHeader;
    if (large) {
      const auto start = reinterpret_cast<uintptr_t>(raw);
      const uintptr_t aligned = (start + kPieceHeader + kLargePage - 1) & ~(kLargePage - 1);
      first = aligned - start;
#ifdef MADV_HUGEPAGE
      (void)::madvise(raw + first, (bytes - first) & ~(kLargePage - 1), MADV_HUGEPAGE);
#endif
    }
    if (piece_ != nullptr) LetGo(piece_);
    piece_ = ::new (raw) RunPiece;
    piece_->bytes = bytes;
    piece_->used = first;
    free_ = raw + first;
    left_ = blocks;
  }
  unsigned char* block = free_;
  free_ += stride_;
  --left_;
  --held_;
  ++made_;
  ++piece_->holders;
  piece_->used += stride_;
  VELLIX_UNPOISON(block, kHeader);
  std::memcpy(block, &size_, sizeof size_);
  std::memcpy(block + sizeof size_, &piece_, sizeof piece_);
  VELLIX_POISON(block, stride_);
  VELLIX_UNPOISON(block + kHeader, size_);
  VELLIX_POISON(block + stride_, PoisonedEnd(*piece_) - piece_->used);
  return block + kHeader;
}

void* AllocateBlock(std::size_t size) {
  return Allocate(size, __builtin_return_address(0), false);
}

void ReleaseBlock(void* block) noexcept {
  Release(block);
}

BlockReleases::~BlockReleases() {
  Give(bytes_);
}

void BlockReleases::Release(void* block) noexcept {
  bytes_ += Unmake(block);
}

int32_t FreeBytes() {
  State& s = TheState();
  const std::size_t budget = s.budget.load();
  const std::size_t used = s.used.load();
  const std::size_t free = used >= budget ? 0 : budget - used;
  return static_cast<int32_t>(free > kMaxBudget ? kMaxBudget : free);
}

std::size_t UsedBytes() {
  return TheState().used.load();
}

void SetBudget(std::size_t total_bytes) {
  TheState().budget.store(total_bytes);
}

std::size_t Budget() {
  return TheState().budget.load();
}

}  // namespace vellix::memory

using vellix::memory::Allocate;
using vellix::memory::AllocateAligned;
using vellix::memory::Release;
using vellix::memory::ReleaseAligned;

void* operator new(std::size_t size) {
  return Allocate(size, __builtin_return_address(0), false);
}
void* operator new[](std::size_t size) {
  return Allocate(size, __builtin_return_address(0), false);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, __builtin_return_address(0), true);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, __builtin_return_address(0), true);
}
void operator delete(void* p) noexcept {
  Release(p);
}
void operator delete[](void* p) noexcept {
  Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  Release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  Release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  Release(p);
}

void* operator new(std::size_t size, std::align_val_t al) {
  return AllocateAligned(size, static_cast<std::size_t>(al), __builtin_return_address(0), false);
}
void* operator new[](std::size_t size, std::align_val_t al) {
  return AllocateAligned(size, static_cast<std::size_t>(al), __builtin_return_address(0), false);
}
void* operator new(std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, static_cast<std::size_t>(al), __builtin_return_address(0), true);
}
void* operator new[](std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, static_cast<std::size_t>(al), __builtin_return_address(0), true);
}
void operator delete(void* p, std::align_val_t) noexcept {
  ReleaseAligned(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  ReleaseAligned(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  ReleaseAligned(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  ReleaseAligned(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  ReleaseAligned(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  ReleaseAligned(p);
}
