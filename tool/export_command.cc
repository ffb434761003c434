#include <CLI/CLI.hpp>

#include "tool/commands.h"

namespace vellix::tool {

void RegisterExportCommand(CLI::App& program, int& /*exit_status*/) {
  CLI::App* command = program.add_subcommand("export", "");
  command->allow_extras();
  command->callback([] { throw CommandError("not yet"); });
}

}  // namespace vellix::tool
