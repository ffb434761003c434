// vellixtool set FILE --where EXPR ... FIELD=VALUE ... [--all] [--dry-run]:
// the named fields of every card picked given the same values.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tool/card_change.h"
#include "tool/card_selection.h"
#include "tool/card_source.h"
#include "tool/commands.h"
#include "tool/write_lock.h"

namespace vellix::tool {

using namespace formats;
namespace {

// The parser fills these through the references taken in RegisterSetCommand, and RunSet then reads
// them unchanged.
struct SetOptions {
  std::string file;
  std::vector<std::string> where;
  bool all = false;
  std::vector<std::string> values;
  ValueReading reading;
  bool dry_run = false;
};

// The exit status: kExitFailure when no card matches.
int RunSet(const SetOptions& options) {
  // The selection and the assignments are looked at before the lock is taken, so a command line
  // refused here leaves the card file untouched.
  RequireSelection("set", !options.where.empty(), options.all);
  const std::vector<Assignment> assignments = AssignmentsOf(options.values);
  LockedCardFile card_file(options.file);
  CardFile file = card_file.Read();
  const std::vector<Column> columns = ColumnsOf(*file.form);
  CardSelection selection(*file.form, columns, options.where, options.file);
  // The values are read once, into a card of their own, and their bytes
  // copied into every card picked: each value reads the same in every card.
  std::vector<uint8_t> given;
  // `given` is laid out like a record: a field of 8 bytes at offset 12 is bytes 12 to 19 both
  // there and in node->Record, so one offset serves both sides of the copy below.
  const std::vector<const Column*> named =
      ReadAssignments(file, columns, assignments, options.reading, false, options.file, given);
  const std::vector<CardNode*> picked = PickedCards(*file.cards, selection);
  // Leaving here skips the save, so a selection that matches nothing does not rewrite the file.
  if (picked.empty()) {
    std::fprintf(stderr, "vellixtool: no card matches\n");
    return kExitFailure;
  }
  const std::size_t size = file.cards->RecordSize;
  std::vector<uint8_t> before;
  if (options.dry_run) before.reserve(picked.size() * size);
  for (CardNode* node : picked) {
    // The old bytes must be taken before the loop below overwrites the record in place.
    if (options.dry_run) before.insert(before.end(), node->Record, node->Record + size);
    for (const Column* column : named) {
      if (column->size > 0) {
        std::memcpy(node->Record + column->offset, given.data() + column->offset, column->size);
      }
    }
  }
  // The cards were changed in memory alone; returning before Save is what keeps the file as it
  // was.
  if (options.dry_run) {
    std::vector<const uint8_t*> rows;
    // Old and new rows alternate. With records of 40 bytes, the old bytes of picked[2] start at
    // 80. Pointers into `before` are taken once it has stopped growing, since growth could move
    // its bytes.
    for (std::size_t i = 0; i < picked.size(); ++i) {
      rows.push_back(before.data() + i * size);
      rows.push_back(picked[i]->Record);
    }
    WriteRows(file, columns, rows);
    return kExitSuccess;
  }
  card_file.Save(*file.form, *file.cards);
  std::fprintf(stderr, "%s changed, %d in the file\n", Counted(picked.size(), "card").c_str(),
               static_cast<int>(file.cards->Count));
  return kExitSuccess;
}

}  // namespace

void RegisterSetCommand(CLI::App& program, int& exit_status) {
  CLI::App* command = program.add_subcommand(
      "set",
      "Gives the named fields of every card that --where picks the values given, each read as "
      "the import reads it. Exit status 1 when no card matches.");
  // The parser writes into these options after this function has returned. The callback's copy of
  // the pointer keeps them alive, while exit_status is held by reference and must outlive the
  // parsing.
  auto options = std::make_shared<SetOptions>();
  command->add_option("FILE", options->file, "the card file")->required()->type_name("");
  command->add_option("VALUES", options->values, "the new values")
      ->required()
      ->type_name("FIELD=VALUE");
  AddWhereOption(*command, options->where);
  command->add_flag("--all", options->all, "change every card (without --where)");
  AddValueOptions(*command, options->reading.values, options->reading.signs);
  command->add_flag("--dry-run", options->dry_run,
                    "write each card that would change, before and after, as CSV; change nothing");
  command->callback(CommandRun([options, &exit_status] { exit_status = RunSet(*options); }));
}

}  // namespace vellix::tool
