// The commands of vellixtool. Each lives in its own source file and adds
// itself to the program through its registration function: it declares its
// subcommand, arguments and options on `program`, and its callback runs the
// command. A command that fails throws CommandError; one that succeeds but
// has an answer other than success (find without a match) sets
// `exit_status`.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace vellix {
struct CardFile;
}

namespace vellix::tool {

class CardWriter;
class Output;
struct Column;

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
// `output`; `more` names a format of the command's own.
void AddExportOptions(CLI::App& command, std::string& format, std::string& output,
                      const std::string& more = {});

// The writer for the options that AddExportOptions declared on `command`:
// a vCard writer (with the mapping `map_rules` give, and UIDs from the card
// file's name `file_name`) for -f vcard or, without -f, an OUT ending in
// .vcf or .vcard; html without -f for an OUT ending in .html or .htm (its
// heading names `file_name` and `count` cards); else the format's. Throws
// CommandError for a bad rule.
std::unique_ptr<CardWriter> MakeExportWriter(const CLI::App& command, const std::string& format,
                                             const std::string& output,
                                             const std::string& file_name, CardFile& file,
                                             const std::vector<Column>& columns, Output& out,
                                             const std::vector<std::string>& map_rules,
                                             std::size_t count);

void RegisterCheckCommand(CLI::App& program, int& exit_status);
void RegisterInfoCommand(CLI::App& program, int& exit_status);
void RegisterLayoutCommand(CLI::App& program, int& exit_status);
void RegisterExportCommand(CLI::App& program, int& exit_status);
void RegisterFindCommand(CLI::App& program, int& exit_status);
void RegisterNewCommand(CLI::App& program, int& exit_status);
void RegisterImportCommand(CLI::App& program, int& exit_status);
void RegisterSortCommand(CLI::App& program, int& exit_status);
void RegisterSyncCommand(CLI::App& program, int& exit_status);
// add, set, delete and reshape (tool/card_change.h).
void RegisterChangeCommands(CLI::App& program, int& exit_status);

}  // namespace vellix::tool
