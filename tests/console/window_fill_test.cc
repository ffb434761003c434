#include "console/window_fill.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "console/console.h"
#include "console/headless_device.h"
#include "tests/support/headless_screen.h"

namespace vellix {
namespace {

class WindowFillTest : public ::testing::Test, protected test_support::HeadlessScreen {
 protected:
  int CellsShowing(uint8_t ch, uint8_t attribute) {
    int n = 0;
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        n += device.CharAt(column, row) == ch && device.AttributeAt(column, row) == attribute;
      }
    }
    return n;
  }
};

TEST_F(WindowFillTest, OneCellWindowChangesExactlyThatCell) {
  SetWindow(41, 4, 41, 4);
  FillWindow(0xB0, 0x0A);
  EXPECT_EQ(CellsShowing(0xB0, 0x0A), 1);
  EXPECT_EQ(device.CharAt(41, 4), 0xB0);
  const uint8_t* memory = console.Adapter().Segment(kColourSegment);
  EXPECT_EQ(memory[(3 * 80 + 40) * 2], 0xB0);  // character first
  EXPECT_EQ(memory[(3 * 80 + 40) * 2 + 1], 0x0A);
}

TEST_F(WindowFillTest, WholeScreenChangesAllCellsAndLeavesConsoleStateAlone) {
  SetWindow(1, 1, 80, 25);
  MoveCursor(7, 9);
  SetTextAttribute(0x1E);
  FillWindow(0xB0, 0x0A);
  EXPECT_EQ(CellsShowing(0xB0, 0x0A), 2000);
  const uint8_t* memory = console.Adapter().Segment(kColourSegment);
  EXPECT_EQ(memory[3998], 0xB0);
  EXPECT_EQ(memory[3999], 0x0A);
  EXPECT_EQ(memory[4000], 0);  // nothing past the page
  EXPECT_EQ(device.CursorColumn(), 7);
  EXPECT_EQ(device.CursorRow(), 9);
  EXPECT_EQ(console.CurrentWindow().x2, 80);
  WriteText("x");
  EXPECT_EQ(device.AttributeAt(7, 9), 0x1E);
  EXPECT_EQ(console.Adapter().StatusPortReads(), 0u);  // no snow check, no port
}

// With SnowCheck each cell is stored by itself, right after the port was
// seen to rise from 0 to 1 (a new retrace begins, not one under way), one
// cell per retrace. The port's retraces last three reads, so a fill that
// skipped either wait, or stored a whole row in one retrace, stores a cell
// after a read that is not such a rise.
TEST_F(WindowFillTest, SnowCheckStoresEachCellInsideARetrace) {
  constexpr uint8_t kPortCycle[] = {0, 0, 1, 1, 1};
  std::vector<uint8_t> seen;  // what each read gave
  std::vector<int> stored;    // cells stored before each read
  console.Adapter().SetStatusPort([&]() -> uint8_t {
    stored.push_back(CellsShowing('#', 0x4F));
    seen.push_back(kPortCycle[seen.size() % std::size(kPortCycle)]);
    return seen.back();
  });
  console.SetSnowCheck(true);
  SetWindow(10, 2, 14, 3);
  FillWindow('#', 0x4F);
  EXPECT_EQ(CellsShowing('#', 0x4F), 10);
  stored.push_back(10);  // and after the last read
  EXPECT_EQ(stored.front(), 0) << "cells stored before the port was read";
  for (std::size_t read = 0; read < seen.size(); ++read) {
    const int stores = stored[read + 1] - stored[read];
    if (stores == 0) continue;
    EXPECT_EQ(stores, 1) << "after read " << read;
    EXPECT_TRUE(read >= 1 && seen[read - 1] == 0 && seen[read] == 1)
        << "a cell stored after read " << read << ", which was no rise of the retrace bit";
  }
}

TEST(WindowFillMono, ModeSevenFillsTheMonochromeSegment) {
  test_support::HeadlessScreen screen(7);
  Console& console = screen.console;
  EXPECT_FALSE(console.SnowCheck());
  SetWindow(1, 1, 2, 1);
  FillWindow(0xB0, 0x0A);
  EXPECT_EQ(console.Adapter().Segment(kMonoSegment)[0], 0xB0);
  EXPECT_EQ(console.Adapter().Segment(kColourSegment)[0], 0);
  EXPECT_EQ(console.Adapter().StatusPortReads(), 0u);
}

}  // namespace
}  // namespace vellix
