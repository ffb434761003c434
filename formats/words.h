// Small pieces of the tool's messages and of the names it reads, each made
// in one place.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace vellix::formats {

// A count with its noun in the right number: "1 card", "2 cards", "0 cards";
// `plural` where the noun does not take an "s".
std::string Counted(std::size_t count, std::string_view noun, std::string_view plural = {});

// ASCII letters compared without regard to case (property and parameter
// names, encodings, extensions); other bytes as they are.
inline char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
inline bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiUpper(x) == AsciiUpper(y);
         });
}

}  // namespace vellix::formats
