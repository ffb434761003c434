#include <CLI/CLI.hpp>

#include "tool/commands.h"

namespace vellix::tool {

void RegisterInfoCommand(CLI::App& program, int& /*exit_status*/) {
  CLI::App* command = program.add_subcommand("info", "");
  command->allow_extras();
  command->callback([] { throw CommandError("not yet"); });
}

}  // namespace vellix::tool
