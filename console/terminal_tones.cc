// The terminal device's tones, bell and delays.
#include "console/terminal_device.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "console/terminal_io.h"
#include "runtime/runtime_stop.h"

namespace vellix {
namespace {

using terminal_io::MonotonicMs;
using terminal_io::MonotonicNs;
using terminal_io::WriteAll;

constexpr int kMinimumBellMs = 10;
constexpr int kMaximumBellMs = 2000;

}  // namespace

void TerminalDevice::RingBell() {
  if (taken_) {
    beep();
    return;
  }
  // In line mode the bell goes to the terminal, never into a pipe or file.
  if (isatty(STDOUT_FILENO)) {
    FlushOutput();
    WriteAll(STDOUT_FILENO, "\a", 1);
  }
}

void TerminalDevice::RingLinuxBell(unsigned hertz, unsigned milliseconds) {
  if (taken_) refresh();
  if (!isatty(STDOUT_FILENO)) return;
  FlushOutput();
  // Pitch and length of the console's bell, the bell, then its defaults.
  char text[64];
  const int length = std::snprintf(text, sizeof text, "\033[10;%u]\033[11;%u]\a\033[10]\033[11]",
                                   hertz, milliseconds);
  if (length > 0) WriteAll(STDOUT_FILENO, text, static_cast<std::size_t>(length));
}

void TerminalDevice::StartTone(unsigned hertz) {
  CheckSignals();
  tone_on_ = true;
  tone_hertz_ = hertz;
  tone_start_ms_ = MonotonicMs();
  if (!linux_console_) RingBell();
}

void TerminalDevice::StopTone() {
  if (!tone_on_) return;
  tone_on_ = false;
  if (!linux_console_) return;
  const uint64_t elapsed = MonotonicMs() - tone_start_ms_;
  const auto length =
      static_cast<unsigned>(std::clamp<uint64_t>(elapsed, kMinimumBellMs, kMaximumBellMs));
  RingLinuxBell(tone_hertz_, length);
}

void TerminalDevice::Bell() {
  // In line mode the console has written the bell character as output.
  if (taken_) beep();
}

void TerminalDevice::Delay(unsigned milliseconds) {
  // Counted in nanoseconds: whole milliseconds would let a pause that starts
  // late in one millisecond end up to a millisecond early.
  const uint64_t deadline = MonotonicNs() + uint64_t{milliseconds} * 1000000u;
  for (;;) {
    CheckSignals();
    // Keys typed meanwhile are taken in, so that a Ctrl-C ends the wait;
    // once the user has asked for a save, nothing may end it, and keys are
    // left for later.
    if (!holding_) {
      Pump();
      if (break_pending_) CtrlBreakStop();
    }
    const uint64_t now = MonotonicNs();
    if (now >= deadline) return;
    // Once no more keys are to be read, what is typed must not end the wait.
    WaitForEvent(static_cast<int>((deadline - now + 999999u) / 1000000u),
                 taken_ && !holding_ && !keys_stopped_ && !input_gone_);
  }
}

}  // namespace vellix
