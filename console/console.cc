/*
 * Draws text into the character cells of the video adapter's memory, inside a window, and passes
 * keys and lines from the device to the program. While screen mode is off, characters also go to
 * the device's line output; windows, cursor moves and key reads switch it on through EnsureScreen,
 * and ReleaseScreen ends it. Changed cells are shown by Present, which the reading calls run
 * before they turn to the device. Code that writes cells must also keep blanks_, the note of one
 * blank run per row, true to that memory.
 */
#include "console/console.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/runtime_stop.h"

namespace vellix {
namespace {

Console* g_console = nullptr;

constexpr std::size_t kLineLimit = 126;

// Calls the device directly, so the Console's own screen_mode_ is left as it was. The context is
// the Console that the constructor registered.
void ReleaseForStop(void* context) {
  static_cast<Console*>(context)->GetDevice().ReleaseScreen();
}

bool IsTextMode(uint8_t mode) {
  return mode <= 3 || mode == kMonoTextMode;
}

}  // namespace

// The attribute must be set before the rows are blanked, since BlankCells paints with it. Bit 7 of
// the device's start attribute is dropped: 0x87 becomes 0x07.
Console::Console(Device& device) : device_(device) {
  device_.Attach(screen_);
  uint8_t mode = device_.InitialVideoMode();
  if (!IsTextMode(mode)) mode = kColourTextMode;
  screen_.adapter.SetVideoMode(mode);
  start_attribute_ = static_cast<uint8_t>(device_.StartAttribute() & 0x7F);
  attribute_ = start_attribute_;
  for (int row = 0; row < kScreenRows; ++row) BlankCells(0, row, kScreenColumns);
  SetStopHook(&ReleaseForStop, this);
}

Console::~Console() {
  ReleaseScreen();
  // The hook holds a pointer to this object, so it must not outlive it.
  SetStopHook(nullptr, nullptr);
}

void Console::SetWindow(int x1, int y1, int x2, int y2) {
  EnsureScreen();
  // Corners are 1-based and inclusive. A window that is reversed or reaches off the screen is
  // ignored, and the old window and cursor stay.
  if (x1 > x2 || y1 > y2 || x1 < 1 || y1 < 1 || x2 > kScreenColumns || y2 > kScreenRows) return;
  window_ = Window{x1, y1, x2, y2};
  screen_.cursor_column = x1 - 1;
  screen_.cursor_row = y1 - 1;
}

void Console::ClearWindow() {
  EnsureScreen();
  for (int row = window_.y1 - 1; row < window_.y2; ++row) {
    BlankCells(window_.x1 - 1, row, window_.x2 - window_.x1 + 1);
  }
  screen_.cursor_column = window_.x1 - 1;
  screen_.cursor_row = window_.y1 - 1;
}

void Console::ClearToEndOfLine() {
  EnsureScreen();
  // The cursor column counts from 0 and x2 from 1, so the difference includes the last column:
  // column 10 with x2 = 80 blanks 70 cells, 10 to 79.
  BlankCells(screen_.cursor_column, screen_.cursor_row, window_.x2 - screen_.cursor_column);
}

void Console::MoveCursor(int x, int y) {
  EnsureScreen();
  if (x < 1 || y < 1 || x > window_.x2 - window_.x1 + 1 || y > window_.y2 - window_.y1 + 1) return;
  // Both x1 and x count from 1 and the column from 0, hence the 2: x = 1 in a window with x1 = 5
  // gives column 4.
  screen_.cursor_column = window_.x1 - 2 + x;
  screen_.cursor_row = window_.y1 - 2 + y;
}

void Console::SetBackground(uint8_t colour) {
  // Replaces bits 4 to 6 only; the foreground and bit 7 stay. Colour 1 turns 0x07 into 0x17.
  attribute_ = static_cast<uint8_t>((attribute_ & 0x8F) | ((colour & 0x07) << 4));
}

bool Console::IsColourMode() const {
  return screen_.adapter.VideoMode() == kColourTextMode &&
         screen_.adapter.RowsLessOne() == kScreenRows - 1;
}

void Console::WriteText(std::string_view text, int width) {
  if (!screen_mode_) {
    // Line mode: every character goes to the device's line output too.
    for (int pad = width - static_cast<int>(text.size()); pad > 0; --pad) PutChar(' ');
    for (char c : text) PutChar(static_cast<uint8_t>(c));
    return;
  }
  // Blanks in front align the text to the right; a text longer than width makes the count
  // negative, which writes none and cuts nothing.
  PutBlanks(width - static_cast<int>(text.size()));
  std::size_t run = 0;  // where the run of characters that are cells begins
  for (std::size_t k = 0; k < text.size(); ++k) {
    const auto ch = static_cast<uint8_t>(text[k]);
    if (ch == 7 || ch == 8 || ch == 10 || ch == 13) {
      PutCells(text.substr(run, k - run));
      PutChar(ch);
      run = k + 1;
    }
  }
  PutCells(text.substr(run));
}

// Unlike WriteText, this gives codes 7, 8, 10 and 13 a cell like any other character.
void Console::WriteGlyphs(std::string_view text, int width) {
  EnsureScreen();
  PutBlanks(width - static_cast<int>(text.size()));
  PutCells(text);
}

void Console::WriteChar(uint8_t ch) {
  PutChar(ch);
}

void Console::WriteInteger(int32_t value, int width) {
  // The longest value, -2147483648, takes 11 characters, so the conversion cannot run out of room.
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  WriteText(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)), width);
}

void Console::WriteLine() {
  PutChar(13);
  PutChar(10);
}

bool Console::KeyAvailable() {
  EnsureScreen();
  if (pending_scan_ >= 0 || has_ahead_) return true;
  Present();
  // Asking takes keys off the device: pasted ones are dropped, and the first typed one is kept in
  // ahead_ for TakeKey.
  while (device_.KeyWaiting()) {
    ahead_ = device_.ReadKey();
    if (!ahead_.pasted) {
      has_ahead_ = true;
      return true;
    }
  }
  return false;
}

void Console::WaitForKey() {
  EnsureScreen();
  if (pending_scan_ >= 0 || has_ahead_) return;
  Present();
  do {
    ahead_ = device_.ReadKey();
  } while (ahead_.pasted);
  has_ahead_ = true;
}

uint8_t Console::ReadRawKey() {
  return TakeKey(false);
}

uint8_t Console::ReadTextKey() {
  return TakeKey(true);
}

// A key whose ch is 0 is delivered in two calls: the first returns 0 and stores the scan code, the
// second returns that code without touching the device. Pasted keys are passed over unless text is
// true.
uint8_t Console::TakeKey(bool text) {
  EnsureScreen();
  if (pending_scan_ >= 0) {
    const auto scan = static_cast<uint8_t>(pending_scan_);
    pending_scan_ = -1;
    return scan;
  }
  Present();
  RawKey key;
  if (has_ahead_) {
    has_ahead_ = false;
    key = ahead_;
  } else {
    do {
      key = device_.ReadKey();
    } while (key.pasted && !text);
  }
  if (key.ctrl_break) CtrlBreakStop();
  if (key.ch == 0) pending_scan_ = key.scan;
  return key.ch;
}

void Console::StopReadingKeys() {
  device_.StopReadingKeys();
}

void Console::DiscardKeys() {
  EnsureScreen();
  Present();
  // A scan code left here would be returned by the next read as if it were a fresh key.
  pending_scan_ = -1;
  has_ahead_ = false;
  device_.DiscardKeys();
}

bool Console::ReadLine(std::string& line) {
  Present();
  line.clear();
  const LineStatus status = device_.ReadLine(line, kLineLimit);
  if (line.size() > kLineLimit) line.resize(kLineLimit);
  return TakeLine(status, line);
}

bool Console::ReadTypedLine(std::string& typed, std::string& cp437) {
  Present();
  typed.clear();
  cp437.clear();
  // On failure TakeLine empties only cp437, so typed is cleared here.
  if (TakeLine(device_.ReadTypedLine(typed, cp437), cp437)) return true;
  typed.clear();
  return false;
}

bool Console::TakeLine(LineStatus status, std::string& line) {
  switch (status) {
    case LineStatus::kBreak:
      CtrlBreakStop();
    case LineStatus::kEndOfInput:
      line.clear();
      return false;
    case LineStatus::kLine:
      break;
  }
  // The device has echoed the line already; the screen keeps it too.
  for (char c : line) PutCell(static_cast<uint8_t>(c));
  // Moves the cursor directly, because PutChar would send the line end to the output again in line
  // mode.
  screen_.cursor_column = window_.x1 - 1;
  NewRow();
  return true;
}

void Console::Delay(unsigned milliseconds) {
  Present();
  device_.Delay(milliseconds);
}

void Console::StartTone(unsigned hertz) {
  Present();
  device_.StartTone(hertz);
}

void Console::StopTone() {
  device_.StopTone();
}

void Console::ReleaseScreen() {
  if (!screen_mode_) return;
  // The last cells drawn are shown while the device still has the screen.
  device_.Show();
  device_.ReleaseScreen();
  screen_mode_ = false;
}

void Console::EnsureScreen() {
  if (screen_mode_) return;
  screen_mode_ = true;
  device_.TakeScreen();
}

void Console::PutChar(uint8_t ch) {
  if (!screen_mode_) {
    const char c = static_cast<char>(ch);
    device_.WriteOutput(std::string_view(&c, 1));
  }
  switch (ch) {
    case 7:
      device_.Bell();
      return;
    case 8:
      // Only moves the cursor, up to the window's left edge; the cell keeps its character.
      if (screen_.cursor_column > window_.x1 - 1) --screen_.cursor_column;
      return;
    case 10:
      NewRow();
      return;
    case 13:
      screen_.cursor_column = window_.x1 - 1;
      return;
    default:
      PutCell(ch);
  }
}

void Console::PutCell(uint8_t ch) {
  screen_.adapter.PutCell(screen_.cursor_column, screen_.cursor_row, ch, attribute_);
  // An end of 0 voids the row's blank note. It must come before NewRow, which may change the
  // cursor's row.
  blanks_[static_cast<std::size_t>(screen_.cursor_row)].to = 0;
  if (++screen_.cursor_column > window_.x2 - 1) {
    screen_.cursor_column = window_.x1 - 1;
    NewRow();
  }
}

void Console::PutCells(std::string_view text) {
  VideoAdapter& adapter = screen_.adapter;
  const uint8_t attribute = attribute_;
  while (!text.empty()) {
    // The cells up to the window's right edge in one run, as PutCell puts
    // them one by one; the cursor is never right of the edge.
    const int room = std::max(window_.x2 - screen_.cursor_column, 1);
    const std::size_t run = std::min(text.size(), static_cast<std::size_t>(room));
    uint8_t* cell = adapter.Segment(adapter.ActiveSegment()) +
                    (screen_.cursor_row * adapter.Columns() + screen_.cursor_column) * 2;
    std::size_t k = 0;
    if constexpr (std::endian::native == std::endian::little) {
      // Four characters spread to four cells in one word.
      const uint64_t attributes = 0x0100010001000100u * attribute;
      for (; k + 4 <= run; k += 4) {
        uint32_t four;
        std::memcpy(&four, text.data() + k, sizeof four);
        // With attribute 0x07, "ABCD" loads as 0x44434241, becomes 0x0000444300004241, then
        // 0x0044004300420041, and with the attributes 0x0744074307420741. Stored low byte first,
        // that is character, attribute, four times over, which is why this path needs a
        // little-endian machine.
        uint64_t spread = four;
        spread = (spread | spread << 16) & 0x0000FFFF0000FFFFu;
        spread = (spread | spread << 8) & 0x00FF00FF00FF00FFu;
        spread |= attributes;
        std::memcpy(cell + k * 2, &spread, sizeof spread);
      }
    }
    // Takes the last one to three characters, or the whole run on a big-endian machine.
    for (; k < run; ++k) {
      cell[k * 2] = static_cast<uint8_t>(text[k]);
      cell[k * 2 + 1] = attribute;
    }
    blanks_[static_cast<std::size_t>(screen_.cursor_row)].to = 0;
    text.remove_prefix(run);
    screen_.cursor_column += static_cast<int>(run);
    // Wraps as soon as the last column is filled, so text ending in the window's bottom right
    // corner scrolls at once.
    if (screen_.cursor_column > window_.x2 - 1) {
      screen_.cursor_column = window_.x1 - 1;
      NewRow();
    }
  }
}

void Console::PutBlanks(int count) {
  static constexpr std::string_view kBlanks =
      "                                                                                ";
  static_assert(kBlanks.size() == kScreenColumns);
  for (; count > 0; count -= kScreenColumns) {
    PutCells(kBlanks.substr(0, static_cast<std::size_t>(std::min(count, kScreenColumns))));
  }
}

void Console::NewRow() {
  if (screen_.cursor_row < window_.y2 - 1) {
    ++screen_.cursor_row;
  } else {
    ScrollWindow();
  }
}

void Console::ScrollWindow() {
  const int left = window_.x1 - 1;
  const int width = window_.x2 - window_.x1 + 1;
  uint8_t* memory = screen_.adapter.Segment(screen_.adapter.ActiveSegment());
  const int columns = screen_.adapter.Columns();
  // Goes from the top down, so each row is copied up before it is itself overwritten. Cells beside
  // the window stay.
  for (int row = window_.y1 - 1; row < window_.y2 - 1; ++row) {
    uint8_t* to = memory + (row * columns + left) * 2;
    const uint8_t* from = to + columns * 2;
    for (int k = 0; k < width * 2; ++k) to[k] = from[k];
    blanks_[static_cast<std::size_t>(row)].to = 0;
  }
  BlankCells(left, window_.y2 - 1, width);
}

void Console::BlankCells(int column, int row, int count) {
  // One pointer for the run: a store through a byte pointer might change
  // the adapter's mode as far as the compiler knows, which would make it
  // look the segment up again for every cell. Eight cells a store: a card
  // drawn into a file blanks its window for every card.
  const uint8_t attribute = attribute_;
  Blanks& blanks = blanks_[static_cast<std::size_t>(row)];
  // Skips work already done: with 0 to 80 noted for the same attribute, blanking 20 cells from
  // column 10 needs no store.
  if (skip_blanks_ && blanks.attribute == attribute && blanks.from <= column &&
      column + count <= blanks.to) {
    return;
  }
  // The new run replaces the old note rather than joining it; forgetting a blank run costs only a
  // repeated store.
  blanks = Blanks{column, column + count, attribute};
  VideoAdapter& adapter = screen_.adapter;
  uint8_t* cell = adapter.Segment(adapter.ActiveSegment()) + (row * adapter.Columns() + column) * 2;
  std::array<uint8_t, 16> eight;
  for (std::size_t k = 0; k < eight.size(); k += 2) {
    eight[k] = ' ';
    eight[k + 1] = attribute;
  }
  // A negative count would turn into a huge unsigned one. 13 cells are stored as one block of
  // eight and five singles.
  const std::size_t cells = count > 0 ? static_cast<std::size_t>(count) : 0;
  for (std::size_t k = 0; k < cells / 8; ++k, cell += 16) std::memcpy(cell, eight.data(), 16);
  for (std::size_t k = 0; k < cells % 8; ++k, cell += 2) {
    cell[0] = ' ';
    cell[1] = attribute;
  }
}

void Console::Present() {
  device_.Show();
}

Console& TheConsole() {
  if (g_console == nullptr) {
    std::fputs("vellix: no console installed\n", stderr);
    std::abort();
  }
  return *g_console;
}

// Keeps the console installed before, so that installations can nest; they must end in reverse
// order, and the console must outlive its installation.
ConsoleInstallation::ConsoleInstallation(Console& console) : previous_(g_console) {
  g_console = &console;
}

ConsoleInstallation::~ConsoleInstallation() {
  g_console = previous_;
}

}  // namespace vellix
