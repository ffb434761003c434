// vellixtool add FILE FIELD=VALUE ... [--from JSON] [--dry-run]: one card
// added at the end of the file's order, or the cards of a JSON document.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "formats/card_reader.h"
#include "formats/text_input.h"
#include "formats/text_lines.h"
#include "tool/card_change.h"
#include "tool/card_source.h"
#include "tool/commands.h"
#include "tool/output.h"
#include "tool/write_lock.h"

namespace vellix::tool {

using namespace formats;
namespace {

struct AddOptions {
  std::string file;
  std::vector<std::string> values;
  std::string from;
  ValueReading reading;
  bool dry_run = false;
};

// The cards of the JSON document `from`, after the last card of the file's
// order; returns how many.
std::size_t AddFrom(CardFile& file, const AddOptions& options) {
  const CommandInput in(options.from);
  CardFiller filler(file, ImportReading(options.reading), in.Name());
  TextInput text(in.Descriptor(), in.Name(), "");
  TextLines lines([&text](char* out, std::size_t size) { return text.Read(out, size); });
  MakeJsonCardReader()->Read(lines, filler);
  filler.CheckNames();
  NoteValueChanges(filler.Changes());
  filler.Finish();
  return static_cast<std::size_t>(filler.Added());
}

// The one card of the values given, after the last card of the file's
// order.
void AddGiven(CardFile& file, const AddOptions& options) {
  const std::vector<Column> columns = ColumnsOf(*file.form);
  std::vector<uint8_t> record;
  ReadAssignments(file, columns, AssignmentsOf(options.values), options.reading, true, options.file,
                  record);
  CardList& cards = *file.cards;
  const bool had_cards = cards.Count > 0;
  // A card is linked in after the current one, and the last of the file's
  // order is the one before the first.
  if (had_cards) cards.Prev();
  cards.Insert();
  // The record holds at least RecordSize bytes (ReadAssignments).
  if (cards.RecordSize > 0) std::memcpy(cards.CurrentRecord(), record.data(), cards.RecordSize);
  cards.Next();
}

void RunAdd(const AddOptions& options) {
  if (options.from.empty() == options.values.empty()) {
    throw CLI::ValidationError("add takes FIELD=VALUE arguments or --from, one of them");
  }
  LockedCardFile card_file(options.file);
  CardFile file = card_file.Read();
  const std::size_t added =
      options.from.empty() ? (AddGiven(file, options), 1) : AddFrom(file, options);
  const auto count = static_cast<std::size_t>(file.cards->Count);
  if (options.dry_run) {
    std::vector<const uint8_t*> rows;
    const CardNode* node = file.cards->Current;
    for (std::size_t i = 0; i < count; ++i, node = node->Next) {
      if (i >= count - added) rows.push_back(node->Record);
    }
    WriteRows(file, ColumnsOf(*file.form), rows);
    return;
  }
  card_file.Save(*file.form, *file.cards);
  std::fprintf(stderr, "%s added, %zu in the file\n", Counted(added, "card").c_str(), count);
}

}  // namespace

void RegisterAddCommand(CLI::App& program, int& /*exit_status*/) {
  CLI::App* command = program.add_subcommand(
      "add",
      "Adds one card at the end of a card file, each value read as the import reads it and the "
      "fields not named cleared; or the cards of a JSON document.");
  auto options = std::make_shared<AddOptions>();
  command->add_option("FILE", options->file, "the card file")->required()->type_name("");
  command->add_option("VALUES", options->values, "the values of the card")
      ->type_name("FIELD=VALUE");
  command
      ->add_option("--from", options->from,
                   "add the cards of a JSON document, as import -f json reads it; - for "
                   "standard input")
      ->type_name("JSON");
  AddValueOptions(*command, options->reading.values, options->reading.signs);
  command->add_flag("--dry-run", options->dry_run,
                    "write the cards that would be added as CSV; change nothing");
  command->callback(CommandRun([options] { RunAdd(*options); }));
}

}  // namespace vellix::tool
