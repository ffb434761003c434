// The help texts of vellixtool, wrapped to fit a terminal of 80 columns:
// descriptions break between words, continuation lines stand under the
// first line of their column.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

namespace vellix::tool {

inline constexpr std::size_t kHelpWidth = 80;

// `text` broken between words into lines of at most `width` - `indent`
// characters, each line after the first preceded by `indent` blanks; a
// word longer than a line stands alone on its line. Line ends in `text`
// are kept.
std::string WrapHelp(const std::string& text, std::size_t indent, std::size_t width = kHelpWidth);

// A formatter for CLI::App::formatter() that wraps every description.
std::shared_ptr<CLI::Formatter> WrappingHelpFormatter();

}  // namespace vellix::tool
