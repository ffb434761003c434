/*
 * Matches a lone argument against the known options, builds the whole answer in memory and writes
 * it straight to the descriptor, bypassing stdio's buffer.
 */
#include "runtime/program_options.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace vellix {
namespace {

bool WriteAll(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A pipe may take only part: after 10 of 30 bytes the loop goes on with the last 20.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<int> AnswerProgramOption(int argc, const char* const* argv, std::string_view program,
                                       std::string_view usage) {
  // argv[0] counts too, so "--help x" gives 3 and is left alone.
  if (argc != 2) return std::nullopt;
  const std::string_view word = argv[1];
  std::string text;
  if (word == "--help" || word == "-h") {
    text = usage;
  } else if (word == "--version") {
    text.append(program).append(" ").append(VELLIX_VERSION).append("\n");
  } else {
    return std::nullopt;
  }
  return WriteAll(text) ? 0 : 1;
}

}  // namespace vellix
