// The commands of vellixtool. Each lives in its own source file and adds
// itself to the program through its registration function: it declares its
// subcommand, arguments and options on `program`, filling a struct of the
// command's options, and its callback hands the struct to the one function
// that does the work (RunImport(const ImportCommandOptions&), ...) by way of
// CommandRun. A command that fails throws CommandError; one that succeeds
// but has an answer other than success (find without a match) returns it,
// and the callback sets `exit_status`.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "formats/format_error.h"

namespace CLI {
class App;
}

namespace vellix {
struct CardFile;
class Form;
}  // namespace vellix

namespace vellix::formats {
class CardWriter;
struct Column;
}  // namespace vellix::formats

namespace vellix::tool {

class Output;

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

// The callback of a command whose work is `work`: a failure of the formats
// library (formats::FormatError) is the command's failure, with its message.
template <typename Work>
std::function<void()> CommandRun(Work work) {
  return [work = std::move(work)] {
    try {
      work();
    } catch (const formats::FormatError& error) {
      throw CommandError(error.what());
    }
  };
}

// The form of the layout that --layout PATH names ("-" for standard input),
// PATH or "standard input" naming it in messages; throws CommandError when
// it cannot be read, is not JSON, or is refused (formats/layout_json.h).
std::unique_ptr<Form> FormOfLayoutOption(const std::string& path);

// Where and how the commands that write cards out (export, find) write
// them: --format (its default set by the caller), whether -f was given, and
// --output.
struct ExportTarget {
  std::string format;
  bool format_given = false;
  std::string output;
};

// The --format and --output options into `target`, which must outlive
// `command`; `more` names a format of the command's own.
void AddExportOptions(CLI::App& command, ExportTarget& target, const std::string& more = {});

// The writer for `target`: a vCard writer (with the mapping `map_rules`
// give, and UIDs from the card file's name `file_name`) for -f vcard or,
// without -f, an OUT ending in .vcf or .vcard; html without -f for an OUT
// ending in .html or .htm (its heading names `file_name` and `count`
// cards); else the format's. Throws FormatError for a bad rule.
std::unique_ptr<formats::CardWriter> MakeExportWriter(const ExportTarget& target,
                                                      const std::string& file_name, CardFile& file,
                                                      const std::vector<formats::Column>& columns,
                                                      Output& out,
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
