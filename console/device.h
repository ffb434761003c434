// The seam between the console and the outside world. Everything the console
// needs from a terminal, a keyboard, a speaker and a clock goes through here;
// the terminal device serves users, the headless device serves tests, and
// the offscreen device a screen that nobody sees (a card drawn into a file).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/video_adapter.h"

namespace vellix {

// What the console shows: the adapter's displayed page and the cursor.
struct ScreenState {
  VideoAdapter adapter;
  int cursor_column = 0;  // 0-based, absolute
  int cursor_row = 0;     // 0-based, absolute
};

// A keystroke in the PC's model: an ordinary key has its character in `ch`
// (and may carry a scan code); an extended key has ch 0 and its scan code.
// `ctrl_break` reports Ctrl-Break instead of a key. A `pasted` key is a
// character of text the terminal pasted: always an ordinary key of code 32
// or more, never a command.
struct RawKey {
  uint8_t ch = 0;
  uint8_t scan = 0;
  bool ctrl_break = false;
  bool pasted = false;
};

enum class LineStatus { kLine, kEndOfInput, kBreak };

class Device {
 public:
  virtual ~Device() = default;

  // Called once by the console that uses this device, before anything else.
  // The state outlives every later call.
  virtual void Attach(const ScreenState& screen) = 0;

  // Video mode (3 colour, 7 monochrome) and the attribute under the cursor
  // when the program starts.
  virtual uint8_t InitialVideoMode() = 0;
  virtual uint8_t StartAttribute() = 0;

  // Screen mode: the console calls TakeScreen before its first grid operation
  // and ReleaseScreen to give the terminal back (also before a run-time stop).
  // Both are idempotent.
  virtual void TakeScreen() = 0;
  virtual void ReleaseScreen() = 0;

  // Make what the console has drawn visible now. Called before every wait.
  virtual void Show() = 0;

  // True when a key waits; never consumes it. May block for a short while in
  // the kernel, so that a caller polling in a loop uses no CPU.
  virtual bool KeyWaiting() = 0;
  // Waits for and consumes one keystroke.
  virtual RawKey ReadKey() = 0;
  // From now until the next KeyWaiting or ReadKey nothing more is read from
  // the keyboard, not even while showing or waiting: what is typed meanwhile
  // is left for whatever reads the terminal next (a Ctrl-C among it too).
  virtual void StopReadingKeys() = 0;
  // Throws away every key typed so far: those read and not yet delivered,
  // those still waiting to be read, and the rest of a sequence or string
  // begun among them, so that only a key pressed from now on is read next.
  // Called for a question the user did not ask for, which no key typed
  // before it may answer.
  virtual void DiscardKeys() = 0;

  // Line mode: reads one line of at most max_length CP437 characters (more
  // are dropped) without its line end.
  virtual LineStatus ReadLine(std::string& line, std::size_t max_length) = 0;
  // True when a person types the lines at a terminal, false when they come
  // from a pipe or a file, where nobody can answer a question again.
  virtual bool LinesAreTyped() = 0;
  // Line mode, for an answer that names a file: reads one line as ReadLine
  // does, but `typed` gets its bytes whole and as they came (no code page,
  // no length limit), and `cp437` the whole line as ReadLine would give it.
  virtual LineStatus ReadTypedLine(std::string& typed, std::string& cp437) = 0;
  // Line mode output of CP437 text; "\r\n" ends a line.
  virtual void WriteOutput(std::string_view cp437) = 0;

  // The program's end by a signal. From HoldTermination on, SIGHUP,
  // SIGTERM and SIGINT (and a terminal that went away) no longer end the
  // program or break a wait: the first of them is kept, and while one is
  // kept every key read is Esc, so that no question is answered yes; a
  // Ctrl-Break key is read as Esc too. Delay then reads no keys. EndHeldTermination ends the
  // program by the kept signal, as it would have ended at once; without one it returns.
  virtual void HoldTermination() = 0;
  virtual void EndHeldTermination() = 0;
  // `action(context)` runs once when SIGHUP, SIGTERM or a terminal that
  // went away ends the program before HoldTermination, after the terminal
  // is given back and before the program ends; null for none. It must not
  // use the console.
  using HangUpAction = void (*)(void* context);
  virtual void SetHangUpAction(HangUpAction action, void* context) = 0;

  virtual void StartTone(unsigned hertz) = 0;
  virtual void StopTone() = 0;
  virtual void Bell() = 0;
  virtual void Delay(unsigned milliseconds) = 0;
};

}  // namespace vellix
