// What the terminal description names for TERM, looked up without taking
// the terminal.
#pragma once

#include <cstddef>

namespace vellix {

struct TerminalDescription {
  bool known = false;  // TERM is set and names a description
  int colours = -1;    // -1 when the terminal has none
  int colour_pairs = -1;
  bool addressable = false;  // it can place its cursor
};

TerminalDescription DescribeTerminal(const char* term);

// Into `output` (at most `capacity` bytes): what empties the alternate screen
// of the terminal the library has taken, in plain attributes. Returns the
// length, 0 when the terminal has no alternate screen. Allocates nothing.
std::size_t EmptyAlternateScreen(char* output, std::size_t capacity);

// Enough colours and pairs to draw the PC's attributes in colour.
inline bool HasUsableColours(int colours, int pairs) {
  return colours >= 8 && pairs >= 64;
}

}  // namespace vellix
