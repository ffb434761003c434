// Whole screens and whole transcripts compared with stored pictures: small
// text files under tests/ that a reviewer reads in a diff.
//
// A stored picture is made by the code, read by eye and committed. A test
// compares against it and never writes it, unless the environment holds
// VELLIX_UPDATE_PICTURES=1: then every comparison writes what the code shows
// now in place of the stored picture and passes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/headless_device.h"

namespace vellix::testing {

// Cells whose character varies from run to run for a reason the test does
// not pin (the free-memory figure): the character grid shows them as '#'.
// Their attributes are still shown.
struct Masked {
  int column;  // 1-based
  int row;
  int count;
};

// The 80x25 screen as text: a line with the cursor, a column ruler, the 25
// rows of characters as UTF-8 glyphs between bars, the 25 rows of
// attributes as one letter per cell, and a legend of the letters (the
// attribute byte and its colours). Letters go to the attributes on the
// screen in ascending order of the byte.
std::string ScreenPicture(const HeadlessDevice& device, const std::vector<Masked>& masked = {});

// Compares `actual` with the file at `path` (relative to tests/ in the
// source tree). A difference fails with the differing lines of both, each
// with its line number; a missing file fails too. With
// VELLIX_UPDATE_PICTURES=1 the file is written instead.
::testing::AssertionResult MatchesStoredPicture(std::string_view actual, std::string_view path);

}  // namespace vellix::testing
