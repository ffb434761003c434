// What the terminal device's files share: writes that go out whole and the
// monotonic clock, both safe where the device must not allocate.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellix::terminal_io {

// How long a wait for keys lasts when a key may still come.
constexpr int kKeyPollMs = 50;

// Writes all of `data` unless the descriptor fails; EINTR is retried.
void WriteAll(int fd, const char* data, std::size_t length);
uint64_t MonotonicNs();
uint64_t MonotonicMs();

}  // namespace vellix::terminal_io
