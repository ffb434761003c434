#include <CLI/CLI.hpp>

#include "tool/commands.h"

namespace vellix::tool {

void RegisterLayoutCommand(CLI::App& program, int& /*exit_status*/) {
  CLI::App* command = program.add_subcommand("layout", "");
  command->allow_extras();
  command->callback([] { throw CommandError("not yet"); });
}

}  // namespace vellix::tool
