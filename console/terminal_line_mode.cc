// The terminal device's line mode: lines read from standard input, text
// written to standard output in the locale's encoding.
#include "console/terminal_device.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <unistd.h>

#include <cerrno>

#include "codepage/cp437.h"
#include "console/terminal_glyphs.h"
#include "console/terminal_io.h"
#include "runtime/runtime_stop.h"

namespace vellix {
namespace {

using terminal_io::WriteAll;

}  // namespace

LineStatus TerminalDevice::ReadLine(std::string& line, std::size_t max_length) {
  std::string bytes;
  // A character of UTF-8 takes up to four bytes; what lies past is dropped.
  const LineStatus status = ReadTypedBytes(bytes, max_length * 4 + 4);
  if (status != LineStatus::kLine) return status;
  line = ToCp437(bytes);
  if (line.size() > max_length) line.resize(max_length);
  return status;
}

LineStatus TerminalDevice::ReadTypedLine(std::string& typed, std::string& cp437) {
  const LineStatus status = ReadTypedBytes(typed, std::string::npos);
  if (status == LineStatus::kLine) cp437 = ToCp437(typed);
  return status;
}

LineStatus TerminalDevice::ReadTypedBytes(std::string& bytes, std::size_t byte_limit) {
  FlushOutput();
  const bool was_taken = taken_;
  if (was_taken) reset_shell_mode();
  bytes.clear();
  const LineStatus status = ReadInputLine(bytes, byte_limit);
  RestoreLineTerminal();
  if (was_taken) reset_prog_mode();
  return status;
}

bool TerminalDevice::LinesAreTyped() {
  return isatty(STDIN_FILENO) != 0;
}

LineStatus TerminalDevice::ReadInputLine(std::string& bytes, std::size_t byte_limit) {
  const bool terminal = isatty(STDIN_FILENO) != 0;
  if (terminal && !tty_changed_ && tcgetattr(STDIN_FILENO, &line_tty_) == 0) {
    // The line discipline echoes Ctrl-C as "^C"; the console writes that
    // itself, so the echo would show it twice.
    struct termios modes = line_tty_;
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
    tty_changed_ = tcsetattr(STDIN_FILENO, TCSANOW, &modes) == 0;
  }
  bool any = false;
  bool ended_by_line_end = false;
  for (;;) {
    CheckSignals();
    if (break_pending_) {
      break_pending_ = false;
      return LineStatus::kBreak;
    }
    if (input_first_ == input_length_) {
      if (input_ended_) {
        if (!terminal) break;
        input_ended_ = false;  // a terminal can go on after Ctrl-D
        break;
      }
      if (WaitForEvent(-1, true) == 0) continue;
      const ssize_t n = ::read(STDIN_FILENO, input_.data(), input_.size());
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      input_first_ = 0;
      input_length_ = n > 0 ? static_cast<std::size_t>(n) : 0;
      if (n <= 0) input_ended_ = true;
      continue;
    }
    const char c = input_[input_first_++];
    any = true;
    if (c == '\n') {
      ended_by_line_end = true;
      break;
    }
    if (c == '\r') continue;
    if (bytes.size() < byte_limit) bytes.push_back(c);
  }
  // Ctrl-D after typing ends the line where the cursor stands; what comes
  // next belongs on a line of its own, as after Enter.
  if (terminal && any && !ended_by_line_end && isatty(STDOUT_FILENO))
    WriteAll(STDOUT_FILENO, "\n", 1);
  return any ? LineStatus::kLine : LineStatus::kEndOfInput;
}

std::string TerminalDevice::ToCp437(const std::string& bytes) const {
  if (utf8_) return cp437::FromUtf8(bytes, '?');
  std::string line = bytes;
  for (char& c : line) {
    if (static_cast<uint8_t>(c) >= 0x80) c = '?';
  }
  return line;
}

void TerminalDevice::RestoreLineTerminal() {
  if (!tty_changed_) return;
  tty_changed_ = false;
  tcsetattr(STDIN_FILENO, TCSANOW, &line_tty_);
}

void TerminalDevice::WriteOutput(std::string_view cp437) {
  CheckSignals();
  if (break_pending_) {
    break_pending_ = false;
    FlushOutput();
    CtrlBreakStop();
  }
  for (const char c : cp437) {
    if (pending_cr_) {
      pending_cr_ = false;
      // A line end is one '\n' in a file and on a terminal alike.
      if (c != '\n') PutOutput('\r');
    }
    const auto code = static_cast<uint8_t>(c);
    switch (code) {
      case 13:
        pending_cr_ = true;
        continue;
      case 7:
      case 8:
      case 10:
        PutOutput(c);
        if (code == 10) FlushOutput();
        continue;
      default:
        break;
    }
    if (!utf8_) {
      PutOutput(AsciiOf(code));
      continue;
    }
    const char32_t glyph = GlyphOf(code);
    if (glyph < 0x80) {
      PutOutput(static_cast<char>(glyph));
    } else if (glyph < 0x800) {
      PutOutput(static_cast<char>(0xC0 | (glyph >> 6)));
      PutOutput(static_cast<char>(0x80 | (glyph & 0x3F)));
    } else {
      PutOutput(static_cast<char>(0xE0 | (glyph >> 12)));
      PutOutput(static_cast<char>(0x80 | ((glyph >> 6) & 0x3F)));
      PutOutput(static_cast<char>(0x80 | (glyph & 0x3F)));
    }
  }
}

void TerminalDevice::PutOutput(char c) {
  if (output_length_ == output_.size()) FlushOutput();
  output_[output_length_++] = c;
}

void TerminalDevice::FlushOutput() {
  if (output_length_ == 0) return;
  WriteAll(STDOUT_FILENO, output_.data(), output_length_);
  output_length_ = 0;
}

}  // namespace vellix
