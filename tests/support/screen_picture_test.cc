#include "tests/support/screen_picture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "console/console.h"
#include "console/headless_device.h"
#include "tests/support/headless_screen.h"

namespace vellix {
namespace {

std::string Line(const std::string& text, int number) {
  std::size_t start = 0;
  for (int i = 1; i < number; ++i) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

// One cell of glyph and attribute shows in both grids, the cursor in the
// head line, and the legend names each attribute once.
TEST(ScreenPicture, ShowsGlyphsAttributesCursorAndLegend) {
  test_support::HeadlessScreen screen;
  HeadlessDevice& device = screen.device;
  ClearWindow();
  MoveCursor(3, 2);
  SetTextAttribute(0x9E);
  WriteText("\xC9\x01");
  const std::string picture = testing::ScreenPicture(device, {{1, 25, 2}});
  EXPECT_EQ(Line(picture, 1), "cursor at column 5, row 2");
  EXPECT_EQ(Line(picture, 6), " 2 |  \u2554\u263a" + std::string(76, ' ') + "|");
  EXPECT_EQ(Line(picture, 29), "25 |##" + std::string(78, ' ') + "|") << "masked";
  EXPECT_EQ(Line(picture, 34), " 2 |AABB" + std::string(76, 'A') + "|");
  EXPECT_EQ(Line(picture, 58), "legend");
  EXPECT_EQ(Line(picture, 59), "  A  0x07 light grey on black");
  EXPECT_EQ(Line(picture, 60), "  B  0x9E yellow on blue, blinking");
}

// A comparison that finds a difference must fail and name the line; one
// that finds no stored file must fail too.
TEST(ScreenPicture, DifferencesAndMissingPicturesFail) {
  if (std::getenv("VELLIX_UPDATE_PICTURES") != nullptr)
    GTEST_SKIP() << "pictures are being written";
  const auto differs = testing::MatchesStoredPicture("cursor at column 1, row 1\nnot so\n",
                                                     "forms/pictures/form_show.txt");
  EXPECT_FALSE(differs);
  EXPECT_NE(std::string(differs.message()).find("line 2:"), std::string::npos) << differs.message();
  EXPECT_FALSE(testing::MatchesStoredPicture("x", "support/no_such_picture.txt"));
}

}  // namespace
}  // namespace vellix
