// The terminal device's keys: the terminal's bytes read and decoded into
// the PC's keys, held as the memory budget allows, and handed out.
#include "console/terminal_device.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "console/terminal_io.h"
#include "runtime/memory_budget.h"

namespace vellix {
namespace {

using terminal_io::kKeyPollMs;
using terminal_io::MonotonicMs;

// The code point of a key that stands for no character.
constexpr uint32_t kNoCharacter = 0xFFFD;

}  // namespace

int TerminalDevice::NextByte(int wait_ms) {
  if (bytes_first_ == bytes_length_) {
    bytes_first_ = bytes_length_ = 0;
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, wait_ms) <= 0 || (input.revents & POLLIN) == 0) return -1;
    // The kernel keeps what is not read yet: nothing is lost however long
    // the burst, and what the program never asks for stays for the shell.
    const ssize_t n = ::read(STDIN_FILENO, bytes_.data(), bytes_.size());
    if (n <= 0) return -1;
    bytes_length_ = static_cast<std::size_t>(n);
  }
  return bytes_[bytes_first_++];
}

TerminalInput TerminalDevice::Next(int wait_ms) {
  // UTF-8 is put together here, a byte that begins no character taken as a
  // key of its own, so that it never swallows the keys typed after it.
  const int first = NextByte(wait_ms);
  if (first < 0) return TerminalInput{};
  const auto lead = static_cast<uint8_t>(first);
  if (lead < 0x80) return TerminalInput{TerminalInput::Kind::kCharacter, lead};
  // A byte that the locale makes no character of: a key the console cannot
  // show, answered as any such key is.
  const TerminalInput refused{TerminalInput::Kind::kCharacter, kNoCharacter};
  if (!utf8_) {
    // Without UTF-8 a byte of 0x80 to 0x9F is a C1 control, which only a
    // terminal sends (the start or end of a string among them).
    return lead <= 0x9F ? TerminalInput{TerminalInput::Kind::kCharacter, lead} : refused;
  }
  int more = 0;
  uint32_t code_point = 0;
  uint32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1;
    code_point = lead & 0x1Fu;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2;
    code_point = lead & 0x0Fu;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3;
    code_point = lead & 0x07u;
    least = 0x10000;
  } else {
    return refused;
  }
  for (; more > 0; --more) {
    const int next = NextByte(kKeyPollMs);
    if (next < 0) return refused;
    if ((next & 0xC0) != 0x80) {
      // Not a continuation: it is the next key of its own.
      --bytes_first_;
      return refused;
    }
    code_point = (code_point << 6) | (static_cast<uint32_t>(next) & 0x3Fu);
  }
  if (code_point < least || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
    return refused;
  return TerminalInput{TerminalInput::Kind::kCharacter, code_point};
}

uint64_t TerminalDevice::NowMs() {
  return MonotonicMs();
}

int TerminalDevice::BoundKey(std::string_view sequence) {
  char text[32];
  if (sequence.size() >= sizeof text) return 0;
  std::memcpy(text, sequence.data(), sequence.size());
  text[sequence.size()] = '\0';
  return key_defined(text);
}

const char* TerminalDevice::KeyName(uint32_t key) {
  return keyname(static_cast<int>(key));
}

void TerminalDevice::Pump() {
  if (!taken_ || keys_stopped_) return;
  // Input is read in full whatever is held, so that a Ctrl-C is seen at
  // once; only when memory runs short does the rest wait in the kernel, and
  // never while the keys held take no memory, so that keys are always read.
  while (!break_pending_ &&
         (held_.Size() < HeldKeys::kInline || memory::FreeBytes() >= kKeyReserveBytes)) {
    DecodedKey decoded;
    if (!decoder_.Decode(decoded)) return;
    switch (decoded.action) {
      case DecodedKey::Action::kKey:
        if (decoded.key.ctrl_break) {
          break_pending_ = true;
        } else {
          held_.Push(decoded.key);
        }
        break;
      case DecodedKey::Action::kSuspend:
        Suspend();
        break;
      case DecodedKey::Action::kResize:
        Resize(false);
        break;
      case DecodedKey::Action::kIgnore:
        break;
    }
  }
}

bool TerminalDevice::KeyReady() const {
  return break_pending_ || (!held_.Empty() && !TooSmall());
}

void TerminalDevice::WaitForKey(int timeout_ms) {
  const short events = WaitForEvent(timeout_ms, !input_gone_);
  // A terminal that has gone answers every poll at once: end instead of
  // spinning, as on a hang-up.
  if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    input_gone_ = true;
    EndBySignal(SIGHUP);
  }
}

void TerminalDevice::StopReadingKeys() {
  keys_stopped_ = true;
}

void TerminalDevice::DiscardKeys() {
  held_.Clear();
  break_pending_ = false;
  if (!taken_) return;
  // A terminal that never stops sending must not hold the question back.
  constexpr int kMostDiscarded = 1 << 16;
  for (int i = 0; i < kMostDiscarded; ++i) {
    DecodedKey decoded;
    if (!decoder_.Decode(decoded)) break;
    if (decoded.action == DecodedKey::Action::kSuspend) Suspend();
    if (decoded.action == DecodedKey::Action::kResize) Resize(false);
  }
}

bool TerminalDevice::KeyWaiting() {
  keys_stopped_ = false;
  CheckSignals();
  if (held_signal_ != 0) return true;
  Pump();
  if (KeyReady()) return true;
  WaitForKey(kKeyPollMs);
  CheckSignals();
  Pump();
  return KeyReady();
}

RawKey TerminalDevice::ReadKey() {
  keys_stopped_ = false;
  for (;;) {
    CheckSignals();
    if (held_signal_ != 0) {
      // The user is gone or the program is being ended: the answer that
      // changes nothing.
      RawKey key;
      key.ch = 27;
      return key;
    }
    Pump();
    if (break_pending_) {
      break_pending_ = false;
      RawKey key;
      // Once a save is asked for, Ctrl-C is only a key that is not yes: it
      // must not throw the user's cards away.
      if (holding_) {
        key.ch = 27;
      } else {
        key.ctrl_break = true;
      }
      return key;
    }
    if (!held_.Empty() && !TooSmall()) return held_.Pop();
    WaitForKey(-1);
  }
}

}  // namespace vellix
