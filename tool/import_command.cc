// vellixtool import: not built yet.
#include <CLI/CLI.hpp>

#include "tool/commands.h"

namespace vellix::tool {

void RegisterImportCommand(CLI::App& program, int& /*exit_status*/) {
  CLI::App* command =
      program.add_subcommand("import", "Adds cards to a card file from CSV, TSV or JSON.");
  command->allow_extras();
  command->callback([] { throw CommandError("not yet"); });
}

}  // namespace vellix::tool
