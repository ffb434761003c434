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

}  // namespace vellix::memory
