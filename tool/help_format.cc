/*
 * Lays out CLI11's help so that long descriptions wrap. The formatter sends options and
 * subcommands through Row, which sets the name on the left and the description on the right, and
 * WrapHelp does the line breaking for both these and the command's own description.
 */
#include "tool/help_format.h"

#include <sstream>

namespace vellix::tool {

std::string WrapHelp(const std::string& text, std::size_t indent, std::size_t width) {
  // At least 20 characters stay for text: width 80 and indent 30 leave 50, width 40 and indent 30
  // give 20. Comparing before subtracting keeps the unsigned difference from wrapping around.
  const std::size_t room = width > indent + 20 ? width - indent : 20;
  std::string out;
  std::size_t line_length = 0;
  // The indent is not counted in line_length, as room already excludes it. The first line gets
  // none; the caller has placed it.
  const auto new_line = [&] {
    out += '\n';
    out.append(indent, ' ');
    line_length = 0;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\n') {
      new_line();
      ++i;
      continue;
    }
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t end = text.find_first_of(" \n", i);
    if (end == std::string::npos) end = text.size();
    const std::size_t word = end - i;
    // A word longer than the room stands unbroken on its own line. With room 20 and 15 used, a
    // word of 4 fits and one of 5 moves down.
    if (line_length > 0 && line_length + 1 + word > room) new_line();
    if (line_length > 0) {
      out += ' ';
      ++line_length;
    }
    out.append(text, i, word);
    line_length += word;
    i = end;
  }
  return out;
}

namespace {

class WrappingFormatter : public CLI::Formatter {
 public:
  std::string make_option(const CLI::Option* option, bool is_positional) const override {
    return Row(make_option_name(option, is_positional) + make_option_opts(option),
               make_option_desc(option));
  }
  std::string make_subcommand(const CLI::App* command) const override {
    return Row(command->get_display_name(true), command->get_description());
  }
  std::string make_description(const CLI::App* app) const override {
    const std::string description = CLI::Formatter::make_description(app);
    return description.empty() ? description : WrapHelp(description, 0);
  }

 private:
  // The name in the left column, the description wrapped in the right one,
  // starting on a line of its own when the name fills the column.
  std::string Row(const std::string& name, const std::string& description) const {
    const std::size_t column = get_column_width();
    std::string out = "  " + name;
    if (!description.empty()) {
      // At least one blank must separate the two: with a column of 30, a 27-character name still
      // shares its line, one of 28 does not.
      if (out.size() >= column) {
        out += '\n';
        out.append(column, ' ');
      } else {
        out.append(column - out.size(), ' ');
      }
      out += WrapHelp(description, column);
    }
    return out + '\n';
  }
};

}  // namespace

std::shared_ptr<CLI::Formatter> WrappingHelpFormatter() {
  return std::make_shared<WrappingFormatter>();
}

}  // namespace vellix::tool
