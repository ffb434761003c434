#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/memory_budget.h"

namespace vellix {
namespace {

struct RunCase {
  const char* what;
  std::size_t size;
  std::size_t expected;
  std::size_t made;
};

// Once a run ends, the budget holds one allocation of the size for each block
// it made, never less while it runs, in pieces of malloc and in a mapping,
// past what the run expected and short of it; the blocks are aligned and
// apart, and blocks given back in any order, with the run still cutting or
// gone, give back all.
TEST(BlockRun, CountsEveryBlockAsOneAllocationOfItsSize) {
  const RunCase cases[] = {
      {"small blocks, none expected", 1, 0, 5000},
      {"past what was expected", 139, 3, 2000},
      {"short of what was expected", 139, 5000, 100},
      {"the cards of a large file", 139, 32767, 32767},
      {"a file that claims more than it holds", 65535 + 24, 32767, 40},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char*> blocks;
    blocks.reserve(c.made);
    const std::size_t before = memory::UsedBytes();
    {
      memory::BlockRun run(c.size, c.expected);
      for (std::size_t i = 0; i < c.made; ++i) {
        auto* block = static_cast<unsigned char*>(run.Next());
        ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u);
        std::memset(block, static_cast<int>(i % 251), c.size);
        blocks.push_back(block);
        ASSERT_GE(memory::UsedBytes() - before, (i + 1) * c.size);
      }
      for (std::size_t i = 0; i < c.made; ++i) {
        for (std::size_t at = 0; at < c.size; ++at) {
          ASSERT_EQ(blocks[i][at], i % 251) << "block " << i << " byte " << at;
        }
      }
      // The first half given back while the run could go on.
      for (std::size_t i = 0; i < c.made / 2; ++i) memory::ReleaseBlock(blocks[i]);
    }
    EXPECT_EQ(memory::UsedBytes() - before, (c.made - c.made / 2) * c.size);
    {
      memory::BlockReleases together;
      for (std::size_t i = c.made; i-- > c.made / 2;) together.Release(blocks[i]);
    }
    EXPECT_EQ(memory::UsedBytes(), before);
  }
}

// Memory runs out at the very block where allocations of their own would
// have run out: the budget is not taken ahead for the blocks to come.
TEST(BlockRun, RunsOutAtTheSameBlockAsAllocationsOfTheirOwn) {
  EXPECT_EXIT(
      {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        memory::BlockRun run(100, 1000);
        memory::SetBudget(memory::UsedBytes() + 10 * 100 + 99);
        for (int i = 0; i < 10; ++i) run.Next();
        ::write(STDERR_FILENO, "ten;", 4);
        run.Next();
        ::write(STDERR_FILENO, "eleven;", 7);
      },
      ::testing::ExitedWithCode(203), "^ten;Runtime error 203 at");
}

// What malloc has handed out, in bytes (0 where a sanitizer's malloc keeps
// no such count).
std::size_t MallocBytes() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

// A file that claims more large cards than the budget holds (a damaged one,
// say) is read a card at a time: the run asks the system for no more memory
// than allocations of their own would, so that a data limit or a small
// machine refuses no block that those would have had.
TEST(BlockRun, TakesNoPieceLargerThanTheBudgetHolds) {
  constexpr std::size_t kSize = 65535 + 24;
  const std::size_t budget = memory::Budget();
  const std::size_t before = MallocBytes();
  std::vector<void*> blocks;
  {
    memory::BlockRun run(kSize, 32767);
    memory::SetBudget(memory::UsedBytes() + 100 * kSize);
    for (int i = 0; i < 40; ++i) blocks.push_back(run.Next());
    EXPECT_LT(MallocBytes() - before, 64 * kSize);
  }
  memory::SetBudget(budget);
  for (void* block : blocks) memory::ReleaseBlock(block);
  // The budget holds the blocks as they count, but not the piece that they
  // would be cut from.
  constexpr std::size_t kSmall = 86;
  blocks.clear();
  const std::size_t small_before = MallocBytes();
  {
    memory::BlockRun run(kSmall, 32767);
    memory::SetBudget(memory::UsedBytes() + 32767 * kSmall + 4096);
    for (int i = 0; i < 40; ++i) blocks.push_back(run.Next());
    EXPECT_LT(MallocBytes() - small_before, std::size_t{1} << 20);
  }
  memory::SetBudget(budget);
  for (void* block : blocks) memory::ReleaseBlock(block);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BLOCK_RUN_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define BLOCK_RUN_TEST_ASAN 1
#endif

// Blocks of one piece lie side by side, yet the address sanitizer still
// catches a byte read past a block's end, or in a block given back, as it
// does for allocations of their own.
TEST(BlockRun, TheSanitizerSeesEachBlockApart) {
#ifndef BLOCK_RUN_TEST_ASAN
  GTEST_SKIP() << "needs the address sanitizer";
#else
  auto read = [](const unsigned char* byte) {
    [[maybe_unused]] static volatile unsigned char kept;
    kept = *byte;
  };
  memory::BlockRun run(139, 100);
  auto* first = static_cast<unsigned char*>(run.Next());
  auto* second = static_cast<unsigned char*>(run.Next());
  read(first + 138);
  EXPECT_DEATH(read(first + 139), "AddressSanitizer");
  EXPECT_DEATH(read(first - 1), "AddressSanitizer");
  memory::ReleaseBlock(first);
  EXPECT_DEATH(read(first), "AddressSanitizer");
  read(second);
  memory::ReleaseBlock(second);
  // A block that ends on its stride, the last cut: behind it lies only the
  // rest of the piece, which no block has touched yet.
  memory::BlockRun even(32, 100);
  auto* last = static_cast<unsigned char*>(even.Next());
  read(last + 31);
  EXPECT_DEATH(read(last + 32), "AddressSanitizer");
  memory::ReleaseBlock(last);
  // A block given back twice is caught there, as a second delete of an
  // allocation of its own is, not once the piece goes (another block keeps
  // it here).
  EXPECT_DEATH(
      {
        memory::BlockRun twice(139, 10);
        void* gone = twice.Next();
        (void)twice.Next();
        memory::ReleaseBlock(gone);
        memory::ReleaseBlock(gone);
      },
      "AddressSanitizer");
#endif
}

}  // namespace
}  // namespace vellix
