// The commands of vellixtool. Each lives in its own source file and adds
// itself to the program through its registration function: it declares its
// subcommand, arguments and options on `program`, and its callback runs the
// command. A command that fails throws CommandError; one that succeeds but
// has an answer other than success (find without a match) sets
// `exit_status`.
#pragma once

#include <stdexcept>
#include <string>

namespace CLI {
class App;
}

namespace vellix::tool {

// Exit statuses: success, failure (also "nothing matched"), usage error.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// A failure of a command: the message is written as one line after
// "vellixtool: ", and the program ends with kExitFailure.
class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The --format and --output options of the commands that write cards out
// (export, find), into `format` (its default set by the caller) and
// `output`.
void AddExportOptions(CLI::App& command, std::string& format, std::string& output);

void RegisterCheckCommand(CLI::App& program, int& exit_status);
void RegisterInfoCommand(CLI::App& program, int& exit_status);
void RegisterLayoutCommand(CLI::App& program, int& exit_status);
void RegisterExportCommand(CLI::App& program, int& exit_status);
void RegisterFindCommand(CLI::App& program, int& exit_status);
void RegisterNewCommand(CLI::App& program, int& exit_status);
void RegisterImportCommand(CLI::App& program, int& exit_status);
void RegisterSortCommand(CLI::App& program, int& exit_status);

}  // namespace vellix::tool
