#include "console/terminal_io.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace vellix::terminal_io {

void WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

uint64_t MonotonicNs() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t MonotonicMs() {
  return MonotonicNs() / 1000000u;
}

}  // namespace vellix::terminal_io
