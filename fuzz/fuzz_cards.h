// The card file that the fuzz targets read into or pick from: one field of
// each kind, and `cards` cards that hold the same values.
#pragma once

#include <string>

#include "tests/support/card_bytes.h"

namespace vellix::fuzzing {

inline std::string AllKindsCardFile(int cards) {
  testing::CardBytes file;
  file.Signature().Window(1, 1, 40, 8, 29);
  file.String(2, 1, "Name: ", 12)
      .Integer(2, 2, 2, "Age:", 3, 0, 150)
      .Integer(3, 2, 3, "Code: ", 5, 0, 99999)
      .Real(2, 4, "Price: ", 10, 2)
      .Slider(2, 5, "Volume ", 0, 10, 2)
      .EndFields()
      .Cards(cards, 29);
  for (int card = 0; card < cards; ++card) {
    file.StringValue("Lee", 13).I32(42).I32(7);
    file.Raw({0x82, 0x5C, 0x8F, 0xC2, 0xF5, 0x48}).I16(4);
  }
  return file.str();
}

}  // namespace vellix::fuzzing
