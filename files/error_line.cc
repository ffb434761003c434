/*
 * Sends a message and its line end straight to the standard error descriptor, resuming after
 * partial writes and interrupted calls, and masks control bytes in names while keeping bytes from
 * 0x80 up.
 */
#include "files/error_line.h"

#include <unistd.h>

#include <cerrno>

namespace vellix {

void WriteErrorLine(const std::string& line) {
  const std::string text = line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::string LineSafe(std::string name) {
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return name;
}

}  // namespace vellix
