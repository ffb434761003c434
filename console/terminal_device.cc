#include "console/terminal_device.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <exception>

#include "console/cp437.h"
#include "console/memory_budget.h"
#include "console/runtime_stop.h"
#include "console/side_watch.h"
#include "console/terminal_glyphs.h"
#include "console/terminal_probe.h"

namespace vellix {
namespace {

// The Esc key must arrive as itself without a noticeable pause, unless
// ESCDELAY (milliseconds, as other terminal programs read it) asks for more.
// Over ssh a key's bytes may come apart by more than a local pause.
constexpr int kEscapeDelayMs = 25;
constexpr int kRemoteEscapeDelayMs = 100;
constexpr int kLongestEscapeDelayMs = 60000;
constexpr int kKeyPollMs = 50;
// The code point of a key that stands for no character.
constexpr uint32_t kNoCharacter = 0xFFFD;
constexpr int kMinimumBellMs = 10;
constexpr int kMaximumBellMs = 2000;

volatile sig_atomic_t g_break_signal = 0;
volatile sig_atomic_t g_terminate_signal = 0;
volatile sig_atomic_t g_resize_signal = 0;
int g_wake_pipe[2] = {-1, -1};
TerminalDevice* g_active = nullptr;
std::terminate_handler g_previous_terminate = nullptr;

constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH};
struct sigaction g_previous_actions[std::size(kHandledSignals)];

void OnSignal(int signal_number) {
  const int saved_errno = errno;
  switch (signal_number) {
    case SIGINT:
      g_break_signal = 1;
      break;
    case SIGWINCH:
      g_resize_signal = 1;
      break;
    default:
      g_terminate_signal = signal_number;
      break;
  }
  const char byte = 0;
  [[maybe_unused]] const ssize_t ignored = ::write(g_wake_pipe[1], &byte, 1);
  errno = saved_errno;
}

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = &OnSignal;
  sigemptyset(&action.sa_mask);
  // Restarting keeps every other system call of the program unaware of the
  // signals; the device's own waits see them through the wake pipe.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
    sigaction(kHandledSignals[i], &action, &g_previous_actions[i]);
  }
}

void RestoreSignalHandlers() {
  for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
    sigaction(kHandledSignals[i], &g_previous_actions[i], nullptr);
  }
}

void DrainWakePipe() {
  char bytes[64];
  while (::read(g_wake_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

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
  if (g_wake_pipe[0] < 0) {
    if (pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_wake_pipe[0] = g_wake_pipe[1] = -1;
  }
  g_break_signal = 0;
  g_terminate_signal = 0;
  g_resize_signal = 0;
  InstallSignalHandlers();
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
  RestoreSignalHandlers();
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

  // Raw mode as the library sets it still leaves some of the line
  // discipline's keys alive on some systems: flow control (Ctrl-S, Ctrl-Q),
  // literal-next (Ctrl-V), discard (Ctrl-O) and the signal keys must all
  // arrive as bytes.
  struct termios modes {};
  if (tcgetattr(STDIN_FILENO, &modes) == 0) {
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
    modes.c_lflag &= ~static_cast<tcflag_t>(ISIG | IEXTEN | ICANON | ECHO);
    modes.c_cc[VLNEXT] = _POSIX_VDISABLE;
    modes.c_cc[VDISCARD] = _POSIX_VDISABLE;
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    def_prog_mode();
  }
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

bool TerminalDevice::TooSmall() const {
  return LINES < kScreenRows || COLS < kScreenColumns;
}

void TerminalDevice::Show() {
  FlushOutput();
  CheckSignals();
  if (!taken_) return;
  Draw(false);
  // Ctrl-C shows at the next output even while no key is read (the wipe),
  // unless a save the user asked for is under way.
  if (holding_) return;
  Pump();
  if (break_pending_) CtrlBreakStop();
}

void TerminalDevice::Draw(bool whole) {
  if (screen_ == nullptr) return;
  if (TooSmall()) {
    if (!notice_shown_ || notice_rows_ != LINES || notice_columns_ != COLS) {
      DrawNotice(LINES, COLS);
    }
    return;
  }
  whole = whole || whole_pending_ || notice_shown_;
  if (whole) {
    erase();
    notice_shown_ = false;
    whole_pending_ = false;
  }
  const VideoAdapter& adapter = screen_->adapter;
  const uint8_t mode = adapter.VideoMode();
  if (mode != shown_mode_) whole = true;
  const TerminalPalette palette = mode == kMonoTextMode ? TerminalPalette::kMonochrome : palette_;
  const uint8_t* page = adapter.Segment(adapter.ActiveSegment());
  const std::size_t page_bytes = shown_.size();
  bool changed = whole || std::memcmp(page, shown_.data(), page_bytes) != 0;
  changed = changed || shown_cursor_column_ != screen_->cursor_column ||
            shown_cursor_row_ != screen_->cursor_row;
  if (!changed) return;
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const std::size_t at = static_cast<std::size_t>(row * kScreenColumns + column) * 2;
      if (!whole && page[at] == shown_[at] && page[at + 1] == shown_[at + 1]) continue;
      DrawCell(row, column, page[at], page[at + 1], palette);
    }
  }
  std::memcpy(shown_.data(), page, page_bytes);
  shown_mode_ = mode;
  shown_cursor_column_ = screen_->cursor_column;
  shown_cursor_row_ = screen_->cursor_row;
  curs_set(1);
  move(screen_->cursor_row, screen_->cursor_column);
  refresh();
}

void TerminalDevice::DrawNotice(int rows, int columns) {
  erase();
  char text[3][64];
  std::snprintf(text[0], sizeof text[0], "Terminal too small");
  std::snprintf(text[1], sizeof text[1], "Needs %dx%d, has %dx%d", kScreenColumns, kScreenRows,
                columns, rows);
  std::snprintf(text[2], sizeof text[2], "Enlarge it to go on");
  for (int i = 0; i < 3 && i < rows; ++i) mvaddnstr(i, 0, text[i], columns);
  curs_set(0);
  refresh();
  notice_shown_ = true;
  notice_rows_ = rows;
  notice_columns_ = columns;
  whole_pending_ = true;
}

void TerminalDevice::DrawCell(int row, int column, uint8_t ch, uint8_t attribute,
                              TerminalPalette palette) {
  const CellStyle style = StyleOf(attribute, palette);
  attr_t attrs = A_NORMAL;
  if (style.bold) attrs |= A_BOLD;
  if (style.reverse) attrs |= A_REVERSE;
  if (style.underline) attrs |= A_UNDERLINE;
  if (style.hidden) ch = ' ';
  const int pair = palette == TerminalPalette::kMonochrome
                       ? 0
                       : ColourPairOf(style.foreground, style.background, palette);
  if (utf8_) {
    wchar_t glyph[2] = {static_cast<wchar_t>(GlyphOf(ch)), L'\0'};
    if (wcwidth(glyph[0]) != 1) glyph[0] = static_cast<wchar_t>(AsciiOf(ch));
    cchar_t cell;
    setcchar(&cell, glyph, attrs, static_cast<short>(pair), nullptr);
    mvadd_wch(row, column, &cell);
  } else {
    const GlyphStandIn stand_in = StandInOf(ch);
    const chtype glyph = stand_in.line_drawing
                             ? NCURSES_ACS(stand_in.ch)
                             : static_cast<chtype>(static_cast<uint8_t>(stand_in.ch));
    mvaddch(row, column, glyph | attrs | static_cast<chtype>(COLOR_PAIR(pair)));
  }
}

void TerminalDevice::SetPasteMode(bool on) {
  // A paste then comes between markers, so that it is never taken for keys.
  const std::string_view mode = on ? "\033[?2004h" : "\033[?2004l";
  WriteAll(STDOUT_FILENO, mode.data(), mode.size());
}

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

short TerminalDevice::WaitForEvent(int timeout_ms, bool watch_input) {
  // The program's own descriptor is watched only while keys are, so that a
  // pause stays a pause.
  const int side = watch_input ? SideWatchDescriptor() : -1;
  struct pollfd fds[3] = {
      {g_wake_pipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}, {side, POLLIN, 0}};
  const nfds_t count = watch_input ? (side >= 0 ? 3 : 2) : 1;
  if (poll(fds, count, timeout_ms) > 0 && (fds[0].revents & POLLIN) != 0) DrainWakePipe();
  if (count == 3 && (fds[2].revents & POLLIN) != 0) SideWatchReady();
  return watch_input ? fds[1].revents : 0;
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

void TerminalDevice::CheckSignals() {
  if (terminating_) return;
  if (g_terminate_signal != 0) {
    const int signal_number = g_terminate_signal;
    g_terminate_signal = 0;
    EndBySignal(signal_number);
  }
  if (g_break_signal != 0) {
    g_break_signal = 0;
    if (holding_) {
      EndBySignal(SIGINT);
    } else {
      break_pending_ = true;
    }
  }
  if (g_resize_signal != 0) {
    g_resize_signal = 0;
    if (taken_) Resize(false);
  }
}

void TerminalDevice::EndBySignal(int signal_number) {
  if (!holding_) Terminate(signal_number);
  if (held_signal_ == 0) held_signal_ = signal_number;
}

void TerminalDevice::EndHeldTermination() {
  // A signal that came while no wait or output looked (the save) is taken
  // in now.
  CheckSignals();
  if (held_signal_ == 0) return;
  // The user's save is done; nothing is left to keep.
  hang_up_action_ = nullptr;
  Terminate(held_signal_);
}

void TerminalDevice::Terminate(int signal_number) {
  terminating_ = true;
  ReleaseScreen();
  if (hang_up_action_ != nullptr && signal_number != SIGINT) {
    const HangUpAction action = hang_up_action_;
    hang_up_action_ = nullptr;
    action(hang_up_context_);
  }
  RestoreSignalHandlers();
  std::signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
  std::_Exit(128 + signal_number);
}

void TerminalDevice::Suspend() {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  struct sigaction previous {};
  sigaction(SIGTSTP, &default_action, &previous);
  if (previous.sa_handler == SIG_IGN) {
    // Started without job control: there is nobody to suspend to.
    sigaction(SIGTSTP, &previous, nullptr);
    return;
  }
  LeaveScreen();
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  kill(0, SIGTSTP);
  // Here again after the shell's fg.
  sigaction(SIGTSTP, &previous, nullptr);
  reset_prog_mode();
  SetPasteMode(true);
  Resize(true);
}

bool TerminalDevice::UpdateSize() {
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return false;
  // A size of 0 is unknown (under script and on some serial lines): the
  // screen is drawn as on a terminal of the PC's size.
  const int rows = size.ws_row == 0 ? kScreenRows : size.ws_row;
  const int columns = size.ws_col == 0 ? kScreenColumns : size.ws_col;
  if (rows == LINES && columns == COLS) return false;
  resizeterm(rows, columns);
  return true;
}

void TerminalDevice::Resize(bool redraw) {
  if (!UpdateSize() && !redraw) return;
  clearok(curscr, TRUE);
  whole_pending_ = true;
  Draw(true);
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
