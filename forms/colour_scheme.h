// The four attributes with which the browser and every field draw, chosen
// afresh at every use by whether the screen is in colour mode.
#pragma once

#include <array>
#include <cstdint>

namespace vellix {

// Entries 0 to 3 serve in colour mode; 4 to 7 are their monochrome
// substitutes in the same order.
inline constexpr std::array<uint8_t, 8> ColourScheme = {
    0x17, 0x70, 0x30, 0x5E,  // colour: screen, title/status, field title, field value
    0x07, 0x70, 0x70, 0x07,  // monochrome
};

// Sets the console's attribute to entry 0 to 3 of the scheme, or its
// monochrome substitute when the screen is not in colour mode. The mode is
// asked at every call.
void SetColour(int8_t entry);

}  // namespace vellix
