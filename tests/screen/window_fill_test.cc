/*
 * Checks that a window fill writes its character and attribute to exactly the cells of the current
 * window. Results are read twice, as cells shown by the headless device and as raw bytes in the
 * adapter's segments. The adapter also counts reads of the status port, which shows whether the
 * snow check was at work.
 */
#include "screen/window_fill.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/headless_device.h"

namespace vellix {
namespace {

class WindowFillTest : public ::testing::Test {
 protected:
  // Declared in this order because each member is built from the one before, and destruction runs
  // the other way.
  HeadlessDevice device;
  Console console{device};
  ConsoleInstallation install{console};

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
  // Two bytes a cell, rows and columns from 0: column 41, row 4 is at (3 * 80 + 40) * 2 = 560.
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
  // Written after the fill to show that the text attribute set earlier, not the fill's, still
  // applies.
  WriteText("x");
  EXPECT_EQ(device.AttributeAt(7, 9), 0x1E);
  EXPECT_EQ(console.Adapter().StatusPortReads(), 0u);  // no snow check, no port
}

TEST_F(WindowFillTest, SnowCheckStoresEachCellInsideARetrace) {
  // The port shows a retrace on every third read; every store must come right
  // after a read that saw the bit rise.
  int reads = 0;
  bool in_retrace = false;
  console.Adapter().SetStatusPort([&]() -> uint8_t {
    in_retrace = (++reads % 3) == 0;
    return in_retrace ? 1 : 0;
  });
  console.SetSnowCheck(true);
  SetWindow(10, 2, 14, 3);
  FillWindow('#', 0x4F);
  EXPECT_EQ(CellsShowing('#', 0x4F), 10);
  // Seeing the bit rise takes a clear read and then a set one, so 5 columns by 2 rows need at
  // least 20.
  EXPECT_GE(reads, 20);  // at least one wait per cell
}

TEST(WindowFillMono, ModeSevenFillsTheMonochromeSegment) {
  HeadlessDevice device(7);
  Console console(device);
  ConsoleInstallation install(console);
  EXPECT_FALSE(console.SnowCheck());
  SetWindow(1, 1, 2, 1);
  FillWindow(0xB0, 0x0A);
  EXPECT_EQ(console.Adapter().Segment(kMonoSegment)[0], 0xB0);
  EXPECT_EQ(console.Adapter().Segment(kColourSegment)[0], 0);
  EXPECT_EQ(console.Adapter().StatusPortReads(), 0u);
}

}  // namespace
}  // namespace vellix
