/*
 * Turns a scheme entry into the console's text attribute for the current mode.
 */
#include "forms/colour_scheme.h"

#include "console/console.h"

namespace vellix {

void SetColour(int8_t entry) {
  const int index = IsColourMode() ? entry : entry + 4;
  // The mask keeps any index inside the table: -1 becomes 7.
  SetTextAttribute(ColourScheme[static_cast<std::size_t>(index) & 7]);
}

}  // namespace vellix
