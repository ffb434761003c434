// The global operator new and operator delete, replaced so that every
// allocation of the programs is counted against one budget.
#include "runtime/memory_budget.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/runtime_stop.h"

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

void Release(void* p) {
  if (p == nullptr) return;
  auto* block = static_cast<unsigned char*>(p) - kHeader;
  std::size_t size;
  std::memcpy(&size, block, sizeof size);
  RunPiece* piece;
  std::memcpy(&piece, block + sizeof size, sizeof piece);
  Give(size);
  if (piece == nullptr) {
    std::free(block);
  } else {
    LetGo(piece);
  }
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

// A piece of a run: this header, then the blocks, each behind its own
// header. Held by the run while it cuts from it and by every live block.
struct RunPiece {
  std::size_t holders = 1;
};

namespace {

constexpr std::size_t kPieceHeader =
    (sizeof(RunPiece) + kHeader - 1) / kHeader * kHeader;
// The first piece, and so the memory of a run that stops at once.
constexpr std::size_t kFirstPieceBytes = 64 * 1024;
constexpr std::size_t kLargestPieceBytes = std::size_t{1} << 30;

void LetGo(RunPiece* piece) {
  if (--piece->holders > 0) return;
  piece->~RunPiece();
  std::free(piece);
}

// Brings in the pages of a fresh piece at once: one call instead of a page
// fault each as the blocks are filled. Where the system does not know the
// advice, the pages come in as they are touched, as before.
void BringIn(unsigned char* bytes, std::size_t length) {
#ifdef MADV_POPULATE_WRITE
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) return;
  const auto size = static_cast<uintptr_t>(page);
  const auto start = reinterpret_cast<uintptr_t>(bytes);
  const uintptr_t first = (start + size - 1) & ~(size - 1);
  const uintptr_t end = (start + length) & ~(size - 1);
  if (end > first) {
    (void)::madvise(bytes + (first - start), end - first, MADV_POPULATE_WRITE);
  }
#else
  (void)bytes;
  (void)length;
#endif
}

}  // namespace

BlockRun::BlockRun(std::size_t size, std::size_t expected)
    : size_(size), stride_(kHeader + (size + kHeader - 1) / kHeader * kHeader), expected_(expected) {}

BlockRun::~BlockRun() {
  if (piece_ != nullptr) LetGo(piece_);
}

void* BlockRun::Next() {
  if (size_ > kMaxBudget || !Take(size_)) OutOfMemory(__builtin_return_address(0));
  if (left_ == 0) {
    std::size_t blocks = kFirstPieceBytes / stride_;
    if (blocks < made_) blocks = made_;
    if (made_ < expected_ && blocks > expected_ - made_) blocks = expected_ - made_;
    if (blocks > kLargestPieceBytes / stride_) blocks = kLargestPieceBytes / stride_;
    if (blocks == 0) blocks = 1;
    const std::size_t bytes = kPieceHeader + blocks * stride_;
    auto* raw = static_cast<unsigned char*>(std::malloc(bytes));
    if (raw == nullptr) {
      Give(size_);
      OutOfMemory(__builtin_return_address(0));
    }
    BringIn(raw, bytes);
    if (piece_ != nullptr) LetGo(piece_);
    piece_ = ::new (raw) RunPiece;
    free_ = raw + kPieceHeader;
    left_ = blocks;
  }
  unsigned char* block = free_;
  free_ += stride_;
  --left_;
  ++made_;
  ++piece_->holders;
  std::memcpy(block, &size_, sizeof size_);
  std::memcpy(block + sizeof size_, &piece_, sizeof piece_);
  return block + kHeader;
}

void* AllocateBlock(std::size_t size) {
  return Allocate(size, __builtin_return_address(0), false);
}

void ReleaseBlock(void* block) noexcept {
  Release(block);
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
