// The device of the users: the console shown in the terminal the program runs
// in, through ncursesw and the terminal's terminfo description.
//
// Line mode (before the console takes the screen and after it gives it
// back): WriteOutput writes to standard output in the locale's encoding
// (UTF-8, or ASCII stand-ins without a UTF-8 locale), a "\r\n" as one line
// end. ReadLine reads standard input: through the terminal's own line
// editing when it is a terminal (Ctrl-D at the start of a line is the end of
// input, Ctrl-C is Ctrl-Break), else from the pipe or file, '\r' dropped; a
// character that CP437 lacks becomes '?', and what lies past max_length is
// dropped. Nothing here needs a terminal.
//
// Screen mode (TakeScreen to ReleaseScreen): the alternate screen, raw keys
// and bracketed paste. Show draws the displayed page at the terminal's top
// left as one update of the cells that changed, and the cursor where the
// console has it. A terminal smaller than 80x25 shows a notice instead; the
// keys are held until it is large enough (a Ctrl-C counts at once), then
// the whole screen is drawn again. A size of 0 that the kernel reports is
// unknown and taken as 80x25. The device reads the terminal's bytes itself
// and decodes them into the PC's keys (see terminal_keys.h), all that come,
// in order, as long as the memory budget has room (beyond, they wait in the
// kernel); a lone Esc arrives after 25 ms, after 100 ms over ssh
// (SSH_CONNECTION or SSH_TTY set), or after ESCDELAY milliseconds when that
// is set. Ctrl-Z suspends the program and never arrives as a key. After
// StopReadingKeys nothing is read until a key is asked for. A terminal
// without colours gives video mode 7. The alternate screen is left empty,
// whatever sizes the terminal had meanwhile.
// If standard input or output is not a terminal, or TERM names no usable
// terminal, TakeScreen writes one line to standard error and exits with 1.
//
// Signals, from the first device made until it is destroyed: SIGINT is
// Ctrl-Break (reported by the next ReadKey, ReadLine or WriteOutput).
// SIGTERM and SIGHUP are noticed at the next wait or output: the terminal is
// given back, the hang-up action runs, and the program ends by the same
// signal, so its status is 128 plus the signal's number (143, 129). A
// terminal that went away counts as SIGHUP. After HoldTermination the three
// signals are kept instead, until EndHeldTermination (see Device). SIGWINCH
// redraws for the new size.
//
// A tone rings the terminal's bell once; on the Linux console the bell takes
// the tone's pitch and length (and so rings when the tone stops). Delay
// waits in the kernel. One TerminalDevice exists at a time.
#pragma once

#include <termios.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/device.h"
#include "console/terminal_colours.h"
#include "console/terminal_keys.h"

namespace vellix {

class TerminalDevice : public Device, private TerminalInputSource {
 public:
  // Reads the locale's character type (LC_CTYPE only) and installs the
  // signal handlers.
  TerminalDevice();
  // Gives the terminal back and restores the signal handlers.
  ~TerminalDevice() override;
  TerminalDevice(const TerminalDevice&) = delete;
  TerminalDevice& operator=(const TerminalDevice&) = delete;

  void Attach(const ScreenState& screen) override { screen_ = &screen; }
  // 7 when standard output is a terminal whose description has no colours,
  // else 3.
  uint8_t InitialVideoMode() override;
  uint8_t StartAttribute() override { return 0x07; }
  void TakeScreen() override;
  // Safe to call from a run-time stop: it allocates nothing.
  void ReleaseScreen() override;
  void Show() override;
  // Waits up to 50 ms in the kernel when no key is there yet.
  bool KeyWaiting() override;
  RawKey ReadKey() override;
  void StopReadingKeys() override;
  // Decodes and drops all that waits in the terminal as keys are read, so
  // that the rest of a sequence or string cut short comes as no key (see
  // terminal_keys.h); a Ctrl-Z among it suspends as ever.
  void DiscardKeys() override;
  LineStatus ReadLine(std::string& line, std::size_t max_length) override;
  // Whether standard input is a terminal.
  bool LinesAreTyped() override;
  LineStatus ReadTypedLine(std::string& typed, std::string& cp437) override;
  void WriteOutput(std::string_view cp437) override;
  void StartTone(unsigned hertz) override;
  void StopTone() override;
  void Bell() override;
  void Delay(unsigned milliseconds) override;
  void HoldTermination() override { holding_ = true; }
  void EndHeldTermination() override;
  void SetHangUpAction(HangUpAction action, void* context) override {
    hang_up_action_ = action;
    hang_up_context_ = context;
  }

  // Whether the locale's character type is UTF-8.
  bool Utf8() const { return utf8_; }

 private:
  // Memory kept free of held keys, for the program's own work.
  static constexpr int32_t kKeyReserveBytes = 64 * 1024;
  static constexpr std::size_t kOutputBytes = 4096;
  static constexpr std::size_t kInputBytes = 4096;

  TerminalInput Next(int wait_ms) override;
  // The next byte of input, waiting at most wait_ms; -1 when none came.
  int NextByte(int wait_ms);
  void SetPasteMode(bool on);
  uint64_t NowMs() override;
  int BoundKey(std::string_view sequence) override;
  const char* KeyName(uint32_t key) override;

  void OpenTerminal();
  void ConfigureColours();
  void Draw(bool whole);
  void DrawNotice(int rows, int columns);
  void DrawCell(int row, int column, uint8_t ch, uint8_t attribute, TerminalPalette palette);
  bool TooSmall() const;
  void Pump();
  bool KeyReady() const;
  // Returns the input's poll events (0 when only a signal or the timeout
  // ended the wait).
  short WaitForEvent(int timeout_ms, bool watch_input);
  void WaitForKey(int timeout_ms);
  void CheckSignals();
  // Ends the program by the signal now, or keeps it when termination is
  // held.
  void EndBySignal(int signal_number);
  [[noreturn]] void Terminate(int signal_number);
  void Suspend();
  // Ends the screen mode of the library, the alternate screen left empty.
  void LeaveScreen();
  // Takes the terminal's size from the kernel; true when it changed.
  bool UpdateSize();
  void Resize(bool redraw);
  void RingBell();
  void RingLinuxBell(unsigned hertz, unsigned milliseconds);
  void PutOutput(char c);
  void FlushOutput();
  void RestoreLineTerminal();
  // ReadInputLine with the terminal in line mode for the while.
  LineStatus ReadTypedBytes(std::string& bytes, std::size_t byte_limit);
  // The bytes of the next line without its line end; those past
  // `byte_limit` are dropped.
  LineStatus ReadInputLine(std::string& bytes, std::size_t byte_limit);
  // A line's bytes as CP437 text: UTF-8 in a UTF-8 locale, else ASCII; "?"
  // for what CP437 or ASCII lacks.
  std::string ToCp437(const std::string& bytes) const;

  const ScreenState* screen_ = nullptr;
  bool utf8_ = false;
  bool linux_console_ = false;
  bool opened_ = false;
  bool taken_ = false;
  bool notice_shown_ = false;
  int notice_rows_ = 0;
  int notice_columns_ = 0;
  bool whole_pending_ = true;
  TerminalPalette palette_ = TerminalPalette::kMonochrome;

  // What the terminal shows, to find the cells that changed.
  std::array<uint8_t, kScreenRows * kScreenColumns * 2> shown_{};
  uint8_t shown_mode_ = 0;
  int shown_cursor_column_ = -1;
  int shown_cursor_row_ = -1;

  // Keys read from the terminal and not yet delivered.
  HeldKeys held_;
  bool break_pending_ = false;
  bool keys_stopped_ = false;
  KeyDecoder decoder_{*this};
  // Bytes read from the terminal and not yet decoded.
  std::array<uint8_t, kInputBytes> bytes_{};
  std::size_t bytes_first_ = 0;
  std::size_t bytes_length_ = 0;

  // Line output, flushed at every line end and before every wait.
  std::array<char, kOutputBytes> output_{};
  std::size_t output_length_ = 0;
  bool pending_cr_ = false;

  // Line input not yet taken.
  std::array<char, kInputBytes> input_{};
  std::size_t input_first_ = 0;
  std::size_t input_length_ = 0;
  bool input_ended_ = false;

  bool tty_changed_ = false;
  struct termios line_tty_ {};

  bool holding_ = false;
  int held_signal_ = 0;
  // The terminal went away while termination was held: its input is not
  // watched again, or every wait would end at once.
  bool input_gone_ = false;
  bool terminating_ = false;
  HangUpAction hang_up_action_ = nullptr;
  void* hang_up_context_ = nullptr;

  bool tone_on_ = false;
  unsigned tone_hertz_ = 0;
  uint64_t tone_start_ms_ = 0;
};

}  // namespace vellix
