// The terminal device's life: making it, opening the terminal, taking the
// screen and giving it back.
#include "console/terminal_device.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>

#include "console/terminal_io.h"
#include "console/terminal_probe.h"
#include "console/terminal_signals.h"

namespace vellix {
namespace {

using terminal_io::WriteAll;

// The Esc key must arrive as itself without a noticeable pause, unless
// ESCDELAY (milliseconds, as other terminal programs read it) asks for more.
// Over ssh a key's bytes may come apart by more than a local pause.
constexpr int kEscapeDelayMs = 25;
constexpr int kRemoteEscapeDelayMs = 100;
constexpr int kLongestEscapeDelayMs = 60000;

TerminalDevice* g_active = nullptr;
std::terminate_handler g_previous_terminate = nullptr;

bool Set(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0';
}

int EscapeDelayMs() {
  const int fallback =
      Set("SSH_CONNECTION") || Set("SSH_TTY") ? kRemoteEscapeDelayMs : kEscapeDelayMs;
  const char* text = std::getenv("ESCDELAY");
  if (text == nullptr || *text == '\0') return fallback;
  int delay = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return fallback;
    delay = std::min(delay * 10 + (*c - '0'), kLongestEscapeDelayMs);
  }
  return delay;
}

[[noreturn]] void FailNoTerminal(const char* reason, const char* detail) {
  char line[256];
  const int length =
      std::snprintf(line, sizeof line, "%s: %s%s\n", program_invocation_short_name, reason, detail);
  if (length > 0) {
    WriteAll(STDERR_FILENO, line, std::min(sizeof line - 1, static_cast<std::size_t>(length)));
  }
  std::exit(1);
}

// The terminal named by TERM, after the checks that it can show the
// screen; exits with the reason when it cannot.
const char* UsableTermOrExit() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    FailNoTerminal("the screen needs a terminal, and standard input or output is not one", "");
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    FailNoTerminal("the screen needs a terminal, and TERM names none", "");
  }
  const TerminalDescription terminal = DescribeTerminal(term);
  if (!terminal.known) {
    FailNoTerminal("the screen needs a terminal, and this system knows no terminal named ", term);
  }
  if (!terminal.addressable) {
    FailNoTerminal("the screen needs a terminal that can place its cursor, and this one cannot: ",
                   term);
  }
  return term;
}

// Raw mode as the library sets it still leaves some of the line
// discipline's keys alive on some systems: flow control (Ctrl-S, Ctrl-Q),
// literal-next (Ctrl-V), discard (Ctrl-O) and the signal keys must all
// arrive as bytes.
void PassEveryKey() {
  struct termios modes {};
  if (tcgetattr(STDIN_FILENO, &modes) == 0) {
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
    modes.c_lflag &= ~static_cast<tcflag_t>(ISIG | IEXTEN | ICANON | ECHO);
    modes.c_cc[VLNEXT] = _POSIX_VDISABLE;
    modes.c_cc[VDISCARD] = _POSIX_VDISABLE;
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    def_prog_mode();
  }
}

void ReleaseActiveAtExit() {
  if (g_active != nullptr) g_active->ReleaseScreen();
}

void ReleaseActiveOnTerminate() {
  if (g_active != nullptr) g_active->ReleaseScreen();
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

}  // namespace

TerminalDevice::TerminalDevice() {
  setlocale(LC_CTYPE, "");
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  const char* term = std::getenv("TERM");
  linux_console_ = term != nullptr && std::strncmp(term, "linux", 5) == 0;
  terminal_signals::Install();
  g_active = this;
  static bool hooks_installed = false;
  if (!hooks_installed) {
    hooks_installed = true;
    std::atexit(&ReleaseActiveAtExit);
    g_previous_terminate = std::set_terminate(&ReleaseActiveOnTerminate);
  }
}

TerminalDevice::~TerminalDevice() {
  ReleaseScreen();
  terminal_signals::Restore();
  if (g_active == this) g_active = nullptr;
}

uint8_t TerminalDevice::InitialVideoMode() {
  if (!isatty(STDOUT_FILENO)) return kColourTextMode;
  const TerminalDescription terminal = DescribeTerminal(std::getenv("TERM"));
  if (!terminal.known) return kColourTextMode;
  return HasUsableColours(terminal.colours, terminal.colour_pairs) ? kColourTextMode
                                                                   : kMonoTextMode;
}

void TerminalDevice::OpenTerminal() {
  const char* term = UsableTermOrExit();
  // LINES and COLUMNS in the environment must not set the size: the
  // kernel's window size does (UpdateSize, at every take and resize).
  use_env(FALSE);
  // ...and the library starts from it too: a size from the description
  // (24 rows for many) would leave a scrolling region that misses row 25.
  use_tioctl(TRUE);
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) FailNoTerminal("the terminal could not be set up: ", term);
  set_term(screen);
  opened_ = true;

  // The keys are read and decoded here, not by the library (which would
  // take reports of mouse and focus for keys); the library only must not
  // cut an update short because keys wait.
  decoder_.SetEscapeDelay(EscapeDelayMs());
  typeahead(-1);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);

  PassEveryKey();
  ConfigureColours();
}

void TerminalDevice::ConfigureColours() {
  palette_ = TerminalPalette::kMonochrome;
  if (!has_colors() || start_color() != OK) return;
  if (COLORS >= 16 && COLOR_PAIRS > 16 * 8) {
    palette_ = TerminalPalette::kSixteenColours;
  } else if (HasUsableColours(COLORS, COLOR_PAIRS)) {
    palette_ = TerminalPalette::kEightColours;
  } else {
    return;
  }
  // Pair 0 is light grey on black, stated rather than left to the
  // terminal's own default colours.
  assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  const int foregrounds = palette_ == TerminalPalette::kSixteenColours ? 16 : 8;
  for (int background = 0; background < 8; ++background) {
    for (int foreground = 0; foreground < foregrounds; ++foreground) {
      const int pair = ColourPairOf(foreground, background, palette_);
      if (pair != 0) {
        init_pair(static_cast<short>(pair), static_cast<short>(foreground),
                  static_cast<short>(background));
      }
    }
  }
}

void TerminalDevice::TakeScreen() {
  if (taken_) return;
  FlushOutput();
  RestoreLineTerminal();
  if (!opened_) {
    OpenTerminal();
  } else {
    reset_prog_mode();
  }
  SetPasteMode(true);
  taken_ = true;
  notice_shown_ = false;
  // The size may have changed while the terminal was away. The screen is
  // drawn whole at the next Show, as one update with what the console draws
  // until then.
  UpdateSize();
  clearok(curscr, TRUE);
  whole_pending_ = true;
}

void TerminalDevice::ReleaseScreen() {
  FlushOutput();
  RestoreLineTerminal();
  if (!taken_) return;
  taken_ = false;
  LeaveScreen();
}

void TerminalDevice::LeaveScreen() {
  // A terminal whose size changed may carry what its alternate screen shows
  // over to the normal screen when the program leaves it (tmux does so
  // with every row drawn after the pane grew), so the alternate screen is
  // left empty. Without an alternate screen the last picture stays.
  char output[256];
  const std::size_t length = EmptyAlternateScreen(output, sizeof output);
  // Written at once, ahead of what the library sends to leave the screen.
  if (length > 0) WriteAll(STDOUT_FILENO, output, length);
  SetPasteMode(false);
  endwin();
}

void TerminalDevice::SetPasteMode(bool on) {
  // A paste then comes between markers, so that it is never taken for keys.
  const std::string_view mode = on ? "\033[?2004h" : "\033[?2004l";
  WriteAll(STDOUT_FILENO, mode.data(), mode.size());
}

}  // namespace vellix
