// The terminal device's drawing: the displayed page as one update of the
// cells that changed, the notice of a terminal too small, and the size.
#include "console/terminal_device.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "console/terminal_glyphs.h"
#include "runtime/runtime_stop.h"

namespace vellix {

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

}  // namespace vellix
