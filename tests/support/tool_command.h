// The vellixtool commands run in the test's own process, as main runs them,
// so that their calls go through the table that the test takes over.
#pragma once

#include <CLI/CLI.hpp>
#include <algorithm>
#include <string>
#include <vector>

#include "tool/commands.h"

namespace vellix::test_support {

// Runs `args`, the command's name first: the failure's message, "exit
// status N" for one that gives no message, or "" for success.
inline std::string RunToolCommand(std::vector<std::string> args) {
  CLI::App program("vellixtool");
  program.require_subcommand(1);
  int exit_status = tool::kExitSuccess;
  tool::RegisterCheckCommand(program, exit_status);
  tool::RegisterInfoCommand(program, exit_status);
  tool::RegisterLayoutCommand(program, exit_status);
  tool::RegisterExportCommand(program, exit_status);
  tool::RegisterFindCommand(program, exit_status);
  tool::RegisterNewCommand(program, exit_status);
  tool::RegisterImportCommand(program, exit_status);
  tool::RegisterSortCommand(program, exit_status);
  tool::RegisterSyncCommand(program, exit_status);
  tool::RegisterChangeCommands(program, exit_status);
  std::reverse(args.begin(), args.end());  // CLI11 takes them reversed
  try {
    program.parse(args);
  } catch (const tool::CommandError& error) {
    return error.what();
  }
  return exit_status == tool::kExitSuccess ? "" : "exit status " + std::to_string(exit_status);
}

}  // namespace vellix::test_support
