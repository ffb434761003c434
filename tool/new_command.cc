// vellixtool new: not built yet.
#include <CLI/CLI.hpp>

#include "tool/commands.h"

namespace vellix::tool {

void RegisterNewCommand(CLI::App& program, int& /*exit_status*/) {
  CLI::App* command = program.add_subcommand("new", "Makes a new, empty card file from a layout.");
  command->allow_extras();
  command->callback([] { throw CommandError("not yet"); });
}

}  // namespace vellix::tool
