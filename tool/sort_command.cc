// vellixtool sort: not built yet.
#include <CLI/CLI.hpp>

#include "tool/commands.h"

namespace vellix::tool {

void RegisterSortCommand(CLI::App& program, int& /*exit_status*/) {
  CLI::App* command = program.add_subcommand("sort", "Puts the cards of a card file in order.");
  command->allow_extras();
  command->callback([] { throw CommandError("not yet"); });
}

}  // namespace vellix::tool
