// The few options that both programs know, read before the console starts:
// they need no terminal and touch no file.
#pragma once

#include <optional>
#include <string_view>

namespace vellix {

// When the command line is exactly one of "--help", "-h" or "--version",
// writes `usage` or the program's name and version to standard output and
// gives the exit code 0 (1 when standard output cannot be written).
// Otherwise nullopt, and the arguments mean what they always meant: a file
// named like an option is reached as "./--help".
std::optional<int> AnswerProgramOption(int argc, const char* const* argv, std::string_view program,
                                       std::string_view usage);

}  // namespace vellix
