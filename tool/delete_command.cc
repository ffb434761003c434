// vellixtool delete FILE --where EXPR ... [--all] [--dry-run]: the cards
// picked taken out of the file.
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

struct DeleteOptions {
  std::string file;
  std::vector<std::string> where;
  bool all = false;
  bool dry_run = false;
};

// The exit status: kExitFailure when no card matches.
int RunDelete(const DeleteOptions& options) {
  RequireSelection("delete", !options.where.empty(), options.all);
  LockedCardFile card_file(options.file);
  CardFile file = card_file.Read();
  const std::vector<Column> columns = ColumnsOf(*file.form);
  CardSelection selection(*file.form, columns, options.where, options.file);
  // The cards kept are copied into a new list in the file's order: the
  // first card kept is current, as the current card was.
  const uint16_t size = file.cards->RecordSize;
  CardList kept(size);
  std::vector<const uint8_t*> deleted;
  const CardNode* node = file.cards->Current;
  for (int16_t i = 0; i < file.cards->Count; ++i, node = node->Next) {
    if (selection.Picks(node->Record, static_cast<std::size_t>(i) + 1)) {
      deleted.push_back(node->Record);
      continue;
    }
    kept.Insert();
    if (size > 0) std::memcpy(kept.CurrentRecord(), node->Record, size);
  }
  if (kept.Count > 0) kept.Next();
  if (deleted.empty()) {
    std::fprintf(stderr, "vellixtool: no card matches\n");
    return kExitFailure;
  }
  if (options.dry_run) {
    WriteRows(file, columns, deleted);
    return kExitSuccess;
  }
  card_file.Save(*file.form, kept);
  std::fprintf(stderr, "%s deleted, %d left\n", Counted(deleted.size(), "card").c_str(),
               static_cast<int>(kept.Count));
  return kExitSuccess;
}

}  // namespace

void RegisterDeleteCommand(CLI::App& program, int& exit_status) {
  CLI::App* command = program.add_subcommand(
      "delete", "Deletes the cards that --where picks. Exit status 1 when no card matches.");
  auto options = std::make_shared<DeleteOptions>();
  command->add_option("FILE", options->file, "the card file")->required()->type_name("");
  AddWhereOption(*command, options->where);
  command->add_flag("--all", options->all, "delete every card (without --where)");
  command->add_flag("--dry-run", options->dry_run,
                    "write the cards that would be deleted as CSV; change nothing");
  command->callback(CommandRun([options, &exit_status] { exit_status = RunDelete(*options); }));
}

}  // namespace vellix::tool
