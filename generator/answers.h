// The answers of the generator's dialogue, taken from the lines that the
// console's ReadLine delivers. Every answer stands on its own line(s): what
// an answer does not use of its line is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellix {

// Of a number's token only this many characters count.
inline constexpr std::size_t kNumberTokenLength = 32;

// The value of a number token: an optional "+" or "-", then either decimal
// digits of a value up to 2147483647 or "$" and hexadecimal digits (either
// case) of a value that fits in 32 bits, which is then taken as a 32-bit
// two's complement number ("$FFFFFFFF" is -1). Leading zeros are allowed.
// Anything else, the empty token included, is a bad number: nullopt.
std::optional<int32_t> NumberValue(std::string_view token);

// The token of a line: from the first character above code 32 up to the
// next character of code 32 or below or the line's end, of which only the
// first kNumberTokenLength characters count. Empty when the line holds only
// blanks, tabs and control codes.
std::string_view NumberToken(std::string_view line);

// A text answer: the whole next line, cut to max_length characters; an
// empty line gives the empty text. nullopt at the end of input.
std::optional<std::string> ReadTextAnswer(std::size_t max_length);

// The file-name answer: the whole next line, with no length limit. `name`
// holds its bytes as typed, which name the file as the browser's argument
// does; `shown` the line as CP437, for messages.
struct FileNameAnswer {
  std::string name;
  std::string shown;
};
// nullopt at the end of input.
std::optional<FileNameAnswer> ReadFileNameAnswer();

// A number answer: skips lines that hold no token (without a new prompt),
// takes the token of the first line that holds one and keeps the low 16 bits
// of its value. nullopt at the end of input. A bad number stops the program
// at once with run-time error 106 (it does not return).
std::optional<int16_t> ReadNumberAnswer();

}  // namespace vellix
