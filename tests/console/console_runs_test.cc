// The console writes text a run of cells at a time, blanks many cells a
// store and, when told, passes over cells it blanked already; here it is
// held against the console as it was, one cell at a time (the model
// below), on random windows, cursors, attributes and texts with every
// control code, over whole screens.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <utility>

#include "console/console.h"
#include "tests/support/headless_screen.h"

namespace vellix {
namespace {

// The console's screen output one cell at a time.
class OneCellAtATime {
 public:
  explicit OneCellAtATime(uint8_t attribute) {
    for (std::size_t k = 0; k < cells_.size(); k += 2) {
      cells_[k] = ' ';
      cells_[k + 1] = attribute;
    }
  }
  // Window bounds count from 1 and include both ends, while column_ and row_ count from 0 on the
  // whole screen: x1 = 3 puts the cursor in column 2.
  void SetWindow(const Window& window) {
    window_ = window;
    column_ = window.x1 - 1;
    row_ = window.y1 - 1;
  }
  // Here x and y count from 1 inside the window, hence the 2 taken off: x1 = 3 and x = 1 give
  // column 2. Nothing is clamped, so the caller must stay inside the window.
  void MoveCursor(int x, int y) {
    column_ = window_.x1 - 2 + x;
    row_ = window_.y1 - 2 + y;
  }
  void SetAttribute(uint8_t attribute) { attribute_ = attribute; }
  // Pads on the left and never cuts: "abc" at width 5 is two blanks and then the text. The size is
  // cast to int so that a negative or too small width gives a pad below 1 and no blanks.
  void Text(const std::string& text, int width) {
    for (int pad = width - static_cast<int>(text.size()); pad > 0; --pad) Char(' ');
    for (const char c : text) Char(static_cast<uint8_t>(c));
  }
  // Goes to Cell directly, past the switch in Char, so that codes 7, 8, 10 and 13 are drawn as
  // glyphs instead of acting.
  void Glyphs(const std::string& text, int width) {
    for (int pad = width - static_cast<int>(text.size()); pad > 0; --pad) Cell(' ');
    for (const char c : text) Cell(static_cast<uint8_t>(c));
  }
  void Clear() {
    for (int row = window_.y1 - 1; row < window_.y2; ++row) {
      for (int column = window_.x1 - 1; column < window_.x2; ++column) Blank(column, row);
    }
    column_ = window_.x1 - 1;
    row_ = window_.y1 - 1;
  }
  // Blanks from the cursor's own cell to the window's right edge and leaves the cursor where it
  // is.
  void ClearToEndOfLine() {
    for (int column = column_; column < window_.x2; ++column) Blank(column, row_);
  }
  // Takes screen positions from 0 and heeds neither window, cursor nor attribute_, to match a cell
  // written straight into the adapter.
  void Put(int column, int row, uint8_t ch, uint8_t attribute) {
    At(column, row)[0] = ch;
    At(column, row)[1] = attribute;
  }

  const std::array<uint8_t, kScreenColumns * kScreenRows * 2>& Cells() const { return cells_; }
  int Column() const { return column_; }
  int Row() const { return row_; }
  unsigned Bells() const { return bells_; }

  // Backspace only moves, erasing nothing, and stops at the window's left edge. Code 10 keeps the
  // column and code 13 keeps the row, so a new line at the left edge needs both.
  void Char(uint8_t ch) {
    switch (ch) {
      case 7:
        ++bells_;
        return;
      case 8:
        if (column_ > window_.x1 - 1) --column_;
        return;
      case 10:
        NewRow();
        return;
      case 13:
        column_ = window_.x1 - 1;
        return;
      default:
        Cell(ch);
    }
  }

 private:
  // Two bytes a cell, character first and attribute second, row after row: with 80 columns, column
  // 2 of row 1 starts at (80 + 2) * 2 = 164.
  uint8_t* At(int column, int row) {
    return &cells_[static_cast<std::size_t>(row * kScreenColumns + column) * 2];
  }
  void Blank(int column, int row) {
    At(column, row)[0] = ' ';
    At(column, row)[1] = attribute_;
  }
  void Cell(uint8_t ch) {
    At(column_, row_)[0] = ch;
    At(column_, row_)[1] = attribute_;
    // Wraps as soon as the last column is written, not at the next character, so the cursor never
    // rests outside the window. A character in the bottom right cell therefore scrolls at once.
    if (++column_ > window_.x2 - 1) {
      column_ = window_.x1 - 1;
      NewRow();
    }
  }
  // Moves down a row, or on the window's last row scrolls the window's cells alone and blanks the
  // freed row in the current attribute. The column is left to the caller.
  void NewRow() {
    if (row_ < window_.y2 - 1) {
      ++row_;
      return;
    }
    // From the top down, so that each row is copied up before it is itself overwritten.
    for (int row = window_.y1 - 1; row < window_.y2 - 1; ++row) {
      for (int column = window_.x1 - 1; column < window_.x2; ++column) {
        At(column, row)[0] = At(column, row + 1)[0];
        At(column, row)[1] = At(column, row + 1)[1];
      }
    }
    for (int column = window_.x1 - 1; column < window_.x2; ++column) Blank(column, window_.y2 - 1);
  }

  std::array<uint8_t, kScreenColumns * kScreenRows * 2> cells_{};
  Window window_;
  int column_ = 0;
  int row_ = 0;
  uint8_t attribute_ = 0x07;
  unsigned bells_ = 0;
};

// With blanks of blanked cells passed over too, and cells written in the
// adapter between the console's operations.
TEST(ConsoleRuns, DrawAsOneCellAtATime) {
  // A fixed seed, so that a failure comes back at the same round and step on the next run.
  std::mt19937 engine(33);
  const auto between = [&engine](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(engine);
  };
  for (int round = 0; round < 400; ++round) {
    test_support::HeadlessScreen screen;
    Console& console = screen.console;
    // Odd rounds pass over blanked cells and even rounds do not; the model is the same for both,
    // as the setting must not change what is seen.
    console.SkipBlankedCells(round % 2 == 1);
    OneCellAtATime model(console.TextAttribute());
    console.ClearWindow();  // takes the screen
    model.Clear();
    for (int step = 0; step < 40; ++step) {
      // Few attributes, so that a blank meets cells blanked in its own.
      const auto attribute = static_cast<uint8_t>(between(0, 2) == 0 ? 0x1E : 0x07);
      console.SetTextAttribute(attribute);
      model.SetAttribute(attribute);
      // Half of the texts have at most 12 characters; the others go up to 300, enough to wrap over
      // several full rows and to scroll smaller windows.
      std::string text(static_cast<std::size_t>(between(0, between(0, 1) == 0 ? 12 : 300)), ' ');
      for (char& c : text) {
        // Mostly letters, now and then any code, control codes included.
        c = static_cast<char>(between(0, 5) == 0 ? between(0, 255) : between('a', 'z'));
      }
      // Negative widths and widths shorter than the text are meant to occur: both must add no
      // padding.
      const int width = between(-3, 120);
      // 5 and 6 have no case of their own and reach the default, so WriteText is drawn twice as
      // often as each other operation.
      switch (between(0, 8)) {
        case 0: {
          const int x1 = between(1, 80);
          const int y1 = between(1, 25);
          // The far corner is drawn from the near one upwards, so a window is never inverted but
          // may be a single cell.
          const Window window{x1, y1, between(x1, 80), between(y1, 25)};
          console.SetWindow(window.x1, window.y1, window.x2, window.y2);
          model.SetWindow(window);
          break;
        }
        case 1: {
          const Window& window = console.CurrentWindow();
          const int x = between(1, window.x2 - window.x1 + 1);
          const int y = between(1, window.y2 - window.y1 + 1);
          console.MoveCursor(x, y);
          model.MoveCursor(x, y);
          break;
        }
        case 2:
          console.ClearWindow();
          model.Clear();
          break;
        case 3:
          console.ClearToEndOfLine();
          model.ClearToEndOfLine();
          break;
        case 7: {
          const int column = between(0, kScreenColumns - 1);
          const int row = between(0, kScreenRows - 1);
          const auto ch = static_cast<uint8_t>(between(0, 1) == 0 ? ' ' : between(0, 255));
          // The console does not make this write itself. If it still took the cell for blanked, a
          // later clear would pass over it and the comparison below would fail.
          console.Adapter().PutCell(column, row, ch, attribute);
          model.Put(column, row, ch, attribute);
          break;
        }
        case 8: {
          const auto ch = static_cast<uint8_t>(between(0, 255));
          console.WriteChar(ch);
          model.Char(ch);
          break;
        }
        case 4:
          console.WriteGlyphs(text, width);
          model.Glyphs(text, width);
          break;
        default:
          console.WriteText(text, width);
          model.Text(text, width);
      }
      const VideoAdapter& adapter = std::as_const(console).Adapter();
      const uint8_t* cells = adapter.Segment(adapter.ActiveSegment());
      // The whole screen is compared after each step, so a write outside the window is caught too,
      // and at the step that made it.
      ASSERT_EQ(std::string(cells, cells + model.Cells().size()),
                std::string(model.Cells().begin(), model.Cells().end()))
          << "round " << round << " step " << step;
      // The device counts columns and rows from 1, the model from 0.
      ASSERT_EQ(screen.device.CursorColumn() - 1, model.Column()) << "round " << round;
      ASSERT_EQ(screen.device.CursorRow() - 1, model.Row()) << "round " << round;
      ASSERT_EQ(screen.device.Bells(), model.Bells()) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace vellix
