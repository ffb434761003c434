// What the terminal description names for TERM, looked up without taking
// the terminal.
#pragma once

namespace vellix {

struct TerminalDescription {
  bool known = false;  // TERM is set and names a description
  int colours = -1;    // -1 when the terminal has none
  int colour_pairs = -1;
  bool addressable = false;  // it can place its cursor
};

TerminalDescription DescribeTerminal(const char* term);

// Enough colours and pairs to draw the PC's attributes in colour.
inline bool HasUsableColours(int colours, int pairs) {
  return colours >= 8 && pairs >= 64;
}

}  // namespace vellix
