#include "runtime/runtime_stop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "runtime/memory_budget.h"

namespace vellix {
namespace {

// The stop lines go to standard output; the death test reads standard error.
void StdoutToStderr() {
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

TEST(RunTimeStop, WritesTheLineAndExitsWithTheCode) {
  EXPECT_EXIT(
      {
        StdoutToStderr();
        RunTimeError(106);
      },
      ::testing::ExitedWithCode(106), "^Runtime error 106 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n$");
}

TEST(RunTimeStop, CtrlBreakWritesCaretCAndExits255) {
  EXPECT_EXIT(
      {
        StdoutToStderr();
        CtrlBreakStop();
      },
      ::testing::ExitedWithCode(255), "^\\^C\n$");
}

int g_hook_calls = 0;
void CountingHook(void*) {
  ++g_hook_calls;
  ::write(STDERR_FILENO, "hook;", 5);
}

TEST(RunTimeStop, HookRunsBeforeTheLine) {
  EXPECT_EXIT(
      {
        StdoutToStderr();
        SetStopHook(&CountingHook, nullptr);
        RunTimeError(203);
      },
      ::testing::ExitedWithCode(203), "^hook;Runtime error 203 at");
}

// An allocation nobody looks at may be left out by the optimiser, with its
// delete: the tests of the counts look at theirs.
void Keep(const void* allocation) {
  [[maybe_unused]] static const void* volatile kept;
  kept = allocation;
}

TEST(MemoryBudget, CountsAllocationsAndGivesThemBack) {
  const int32_t before = memory::FreeBytes();
  auto block = std::make_unique<char[]>(100000);
  Keep(block.get());
  EXPECT_LE(memory::FreeBytes(), before - 100000);
  block.reset();
  EXPECT_EQ(memory::FreeBytes(), before);
  std::vector<int> numbers(1000);  // containers count too
  Keep(numbers.data());
  EXPECT_LE(memory::FreeBytes(), before - 4000);
}

TEST(MemoryBudget, NeverMoreThanTheLargestSignedLong) {
  EXPECT_LE(memory::Budget(), 0x7FFFFFFFu);
  EXPECT_GT(memory::FreeBytes(), 0);
}

TEST(MemoryBudget, ExhaustedBudgetIsTheStop203) {
  EXPECT_EXIT(
      {
        StdoutToStderr();
        memory::SetBudget(memory::UsedBytes() + 1000);
        auto small = std::make_unique<char[]>(500);
        EXPECT_EQ(memory::FreeBytes(), 500);
        auto big = std::make_unique<char[]>(600);
        // An allocation nobody looks at may be left out by the optimiser.
        [[maybe_unused]] static char* volatile kept;
        kept = big.get();
      },
      ::testing::ExitedWithCode(203), "^Runtime error 203 at");
}

TEST(MemoryBudget, AlignedAllocationsCountToo) {
  struct alignas(64) Wide {
    char bytes[64];
  };
  const int32_t before = memory::FreeBytes();
  auto wide = std::make_unique<Wide>();
  Keep(wide.get());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(wide.get()) % 64, 0u);
  EXPECT_EQ(memory::FreeBytes(), before - 64);
  wide.reset();
  EXPECT_EQ(memory::FreeBytes(), before);
}

}  // namespace
}  // namespace vellix
