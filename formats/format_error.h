// How the formats say that they stop: one line that names the input or the
// output and what is wrong with it ("cards.csv:3: ..."), as the program that
// uses the formats shows it to its user. Nothing of the formats ends the
// process or writes to standard error for a failure.
#pragma once

#include <stdexcept>

namespace vellix::formats {

class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vellix::formats
