// The device of a screen that nobody sees: a console over it draws as over
// any other, and nobody answers it.
#include "console/offscreen_device.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"

namespace vellix {
namespace {

TEST(OffscreenDevice, DrawsAsAnyScreenAndIsAnsweredByNobody) {
  OffscreenDevice device(0x1E);
  Console console(device);
  const ConsoleInstallation installed(console);
  EXPECT_EQ(console.TextAttribute(), 0x1E);
  EXPECT_TRUE(console.IsColourMode());
  console.SetWindow(3, 2, 6, 3);
  console.WriteText("abcdef\a");
  EXPECT_EQ(console.Adapter().CharAt(2, 1), 'a');
  EXPECT_EQ(console.Adapter().CharAt(3, 2), 'f');
  EXPECT_EQ(console.Adapter().AttributeAt(3, 2), 0x1E);
  // Nobody types: no key waits, a key read anyway is Esc, and there are
  // no lines to read.
  EXPECT_FALSE(console.KeyAvailable());
  EXPECT_EQ(console.ReadRawKey(), 27);
  std::string line = "stale";
  EXPECT_FALSE(console.ReadLine(line));
  EXPECT_EQ(line, "");
  std::string typed;
  EXPECT_FALSE(console.ReadTypedLine(typed, line));
  EXPECT_FALSE(console.LinesAreTyped());
  console.Delay(60000);  // passes at once: a test that waited would time out
}

}  // namespace
}  // namespace vellix
