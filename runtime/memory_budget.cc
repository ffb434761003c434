// The global operator new and operator delete, replaced so that every
// allocation of the programs is counted against one budget.
#include "runtime/memory_budget.h"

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
// new took. The header keeps the block aligned for every fundamental type.
constexpr std::size_t kHeader = alignof(std::max_align_t);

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
  return block + kHeader;
}

void Release(void* p) {
  if (p == nullptr) return;
  auto* block = static_cast<unsigned char*>(p) - kHeader;
  std::size_t size;
  std::memcpy(&size, block, sizeof size);
  Give(size);
  std::free(block);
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
