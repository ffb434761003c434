// vellixtool COMMAND ...: card files opened to the tools people already use.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "files/file_locks.h"
#include "runtime/process_start.h"
#include "tool/commands.h"
#include "tool/help_format.h"
#include "tool/output.h"

namespace {

using vellix::tool::CommandError;

void Message(const std::string& text) {
  std::fprintf(stderr, "vellixtool: %s\n", text.c_str());
}

// The help of the command that was named, or of the program itself, with
// its usage line in full ("Usage: vellixtool export ...").
std::string HelpOfSelected(const CLI::App& program) {
  for (const CLI::App* command : program.get_subcommands()) return command->help("vellixtool");
  return program.help();
}

}  // namespace

int main(int argc, char** argv) {
  vellix::tool::NoteClosedStandardStreams();
  vellix::PrepareProcess();
  vellix::file_locks::WaitRules waiting;
  waiting.program = "vellixtool";
  vellix::file_locks::SetWaitRules(waiting);
  using namespace vellix::tool;
  CLI::App program(
      "Reads card files out to CSV, TSV, JSON, recfiles and text, checks them, makes new ones, and "
      "imports, adds, changes, deletes and sorts their cards, and gives them new forms.",
      "vellixtool");
  // Before the commands are registered: each takes the formatter with it.
  program.formatter(WrappingHelpFormatter());
  program.set_version_flag("--version", "vellixtool " VELLIX_VERSION);
  program.require_subcommand(1);
  int exit_status = kExitSuccess;
  RegisterCheckCommand(program, exit_status);
  RegisterInfoCommand(program, exit_status);
  RegisterLayoutCommand(program, exit_status);
  RegisterExportCommand(program, exit_status);
  RegisterFindCommand(program, exit_status);
  RegisterNewCommand(program, exit_status);
  RegisterImportCommand(program, exit_status);
  RegisterSortCommand(program, exit_status);
  RegisterSyncCommand(program, exit_status);
  RegisterChangeCommands(program, exit_status);
  // A word where the command belongs that names none would otherwise be
  // reported as a missing command.
  const auto named = [&](const CLI::App* command) { return command->get_name() == argv[1]; };
  if (argc >= 2 && argv[1][0] != '-' && program.get_subcommands(named).empty()) {
    Message(std::string("unknown command ") + argv[1]);
    std::fputs(program.help().c_str(), stderr);
    return kExitUsage;
  }
  try {
    program.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(HelpOfSelected(program).c_str(), stdout);
    return kExitSuccess;
  } catch (const CLI::CallForVersion& version) {
    std::printf("%s\n", version.what());
    return kExitSuccess;
  } catch (const CLI::ParseError& error) {
    Message(error.what());
    std::fputs(HelpOfSelected(program).c_str(), stderr);
    return kExitUsage;
  } catch (const CommandError& error) {
    Message(error.what());
    return kExitFailure;
  }
  return exit_status;
}
