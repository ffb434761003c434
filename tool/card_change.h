// What the commands that change cards in place have in common (add, set,
// delete, reshape): the values given as FIELD=VALUE and how they are read
// (the import's reading, in one place), the rule that a command picking
// cards to change names them or says --all, the counts they end with, and
// --dry-run's report of what would change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cards/card_file.h"
#include "formats/card_filler.h"
#include "formats/field_values.h"
#include "formats/words.h"
#include "tool/value_options.h"

namespace CLI {
class App;
}

namespace vellix::tool {

// How the values of FIELD=VALUE and of --from are read: the import's value
// options, declared by AddValueOptions (tool/value_options.h).
struct ValueReading {
  formats::ValueOptions values;
  NumberSignTexts signs;
};
// The import's options that read values so; throws CommandError for a sign
// of --decimal or --thousands that is not taken.
formats::ImportOptions ImportReading(const ValueReading& reading);

struct Assignment {
  std::string name;  // up to the first "="
  std::string value;
};
// FIELD=VALUE arguments; one without "=" is a usage error
// (CLI::ValidationError).
std::vector<Assignment> AssignmentsOf(const std::vector<std::string>& arguments);

// Reads the values into the form's fields, every other field cleared, as
// the import reads a card, and copies the form into `record` (the form's
// Size bytes). Throws CommandError with the import's message for a value
// refused, a name that finds no field, or a field named twice, and when
// `adding` for a file that holds as many cards as a card file can. Returns
// the columns named.
std::vector<const formats::Column*> ReadAssignments(CardFile& file,
                                                    const std::vector<formats::Column>& columns,
                                                    const std::vector<Assignment>& assignments,
                                                    const ValueReading& reading, bool adding,
                                                    const std::string& name,
                                                    std::vector<uint8_t>& record);

// A command that changes picked cards needs --where or --all: otherwise a
// usage error (CLI::ValidationError) saying so.
void RequireSelection(std::string_view command, bool where_given, bool all);

// --dry-run: the records as CSV rows under one header on standard output.
void WriteRows(CardFile& file, const std::vector<formats::Column>& columns,
               const std::vector<const uint8_t*>& rows);

void RegisterAddCommand(CLI::App& program, int& exit_status);
void RegisterSetCommand(CLI::App& program, int& exit_status);
void RegisterDeleteCommand(CLI::App& program, int& exit_status);
void RegisterReshapeCommand(CLI::App& program, int& exit_status);

}  // namespace vellix::tool
