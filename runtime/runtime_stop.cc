#include "runtime/runtime_stop.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace vellix {
namespace {

StopHook g_hook = nullptr;
void* g_hook_context = nullptr;

void RunHook() {
  // Clear it first: a hook that fails must not be run a second time.
  StopHook hook = g_hook;
  g_hook = nullptr;
  if (hook != nullptr) hook(g_hook_context);
  std::fflush(stdout);
}

void WriteAll(const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, text, length);
    if (n <= 0) return;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void SetStopHook(StopHook hook, void* context) {
  g_hook = hook;
  g_hook_context = context;
}

[[noreturn]] void RunTimeErrorAt(int code, const void* location) {
  RunHook();
  // Formatted into a local buffer: the memory may be exhausted already.
  char line[64];
  const auto address = reinterpret_cast<uintptr_t>(location);
  const int length = std::snprintf(line, sizeof line, "Runtime error %d at %04X:%04X.\n", code,
                                   static_cast<unsigned>((address >> 16) & 0xFFFF),
                                   static_cast<unsigned>(address & 0xFFFF));
  if (length > 0) WriteAll(line, static_cast<std::size_t>(length));
  std::_Exit(code);
}

[[noreturn]] void RunTimeError(int code) {
  RunTimeErrorAt(code, __builtin_return_address(0));
}

[[noreturn]] void CtrlBreakStop() {
  RunHook();
  WriteAll("^C\n", 3);
  std::_Exit(kCtrlBreakExit);
}

}  // namespace vellix
