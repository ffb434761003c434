// vellixtool reshape FILE --layout NEW.json [--rename OLD=NEW] [--drop NAME]
// [--clear-bad] [--truncate]: a card file that has cards given a new form,
// each value moved to the field of its name and read again by the new
// field's kind; all or nothing.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "cards/card_list.h"
#include "formats/field_lookup.h"
#include "formats/layout_json.h"
#include "formats/value_parse.h"
#include "forms/field_kind.h"
#include "tool/card_change.h"
#include "tool/card_source.h"
#include "tool/commands.h"
#include "tool/write_lock.h"

namespace vellix::tool {

using namespace formats;
namespace {

struct ReshapeOptions {
  std::string file;
  std::string layout;
  std::vector<std::string> renames;
  std::vector<std::string> drops;
  bool clear_bad = false;
  bool truncate = false;
};

// An old field whose values go to a new one.
struct Move {
  const Column* from;
  const Column* to;
  Field* field;  // of the new form
};

std::string Joined(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  return joined;
}

// Which old field goes to which new one, refusing a field that the new form
// lacks and was not dropped.
std::vector<Move> MovesOf(const ReshapeOptions& options, const std::vector<Column>& old_columns,
                          const std::vector<Column>& new_columns, Form& form,
                          const std::string& layout) {
  std::vector<Field*> fields;
  for (ListNode* node = form.Fields.First(); node != nullptr; node = form.Fields.Next(node)) {
    fields.push_back(static_cast<Field*>(node));
  }
  std::vector<std::optional<std::string>> target(old_columns.size());
  for (std::size_t i = 0; i < old_columns.size(); ++i) target[i] = old_columns[i].name;
  for (const std::string& rename : options.renames) {
    const std::size_t equals = rename.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == rename.size()) {
      throw CLI::ValidationError("--rename \"" + ShownInMessage(rename) + "\" is not OLD=NEW");
    }
    const Column& from = ColumnNamed(old_columns, rename.substr(0, equals), options.file);
    const Column& to = ColumnNamed(new_columns, rename.substr(equals + 1), layout);
    target[static_cast<std::size_t>(&from - old_columns.data())] = to.name;
  }
  for (const std::string& drop : options.drops) {
    target[static_cast<std::size_t>(&ColumnNamed(old_columns, drop, options.file) -
                                    old_columns.data())]
        .reset();
  }
  std::vector<Move> moves;
  std::vector<std::string> lacking;
  std::vector<const Column*> taken(new_columns.size(), nullptr);
  for (std::size_t i = 0; i < old_columns.size(); ++i) {
    if (!target[i]) continue;
    const int j = ColumnIndexNamed(new_columns, *target[i]);
    if (j < 0) {
      lacking.push_back(old_columns[i].name);
      continue;
    }
    const Column& to = new_columns[static_cast<std::size_t>(j)];
    if (taken[static_cast<std::size_t>(j)] != nullptr) {
      throw CommandError(options.file + ": fields " + taken[static_cast<std::size_t>(j)]->name +
                         " and " + old_columns[i].name + " would both go to field " + to.name +
                         " of " + layout);
    }
    taken[static_cast<std::size_t>(j)] = &old_columns[i];
    moves.push_back({&old_columns[i], &to, fields[static_cast<std::size_t>(j)]});
  }
  if (!lacking.empty()) {
    throw CommandError(options.file + ": " + layout + " has no field " + Joined(lacking) +
                       "; give --drop NAME to drop one, or --rename OLD=NEW for a new name");
  }
  return moves;
}

// What the values met on their way into the new form.
struct Outcome {
  std::size_t cards = 0;
  std::vector<std::string> refusals;  // the first kMostKept
  std::size_t refused = 0;
  std::size_t cleared = 0;
  std::size_t truncated = 0;
};

// The value of `record` that `move` takes, read into its new field: cut
// with --truncate, cleared with --clear-bad. The reason it was refused, or
// empty.
std::string MoveValue(const Move& move, const uint8_t* record, const ReshapeOptions& options,
                      Outcome& outcome, std::string& text) {
  text.clear();
  // Into a text field goes the value as the card showed it (a zero-padded
  // 01067 keeps its zeros, a real its decimals); into a number field the
  // value itself, so that no digit is lost to the shown rounding.
  if (IsNumber(move.to->kind)) {
    AppendValue(*move.from, record, text);
  } else {
    AppendGlyphText(ShownText(*move.from->field), text);
  }
  // The value comes from a card: no control character, nothing to
  // transliterate, no sign to read, so the field takes it as it is.
  bool cut = false;
  std::string reason = PutValue(*move.field, move.to->kind, text, options.truncate, cut);
  if (cut) ++outcome.truncated;
  if (!reason.empty() && options.clear_bad) {
    move.field->Clear();
    ++outcome.cleared;
    reason.clear();
  }
  return reason;
}

// The cards of `from` (whose form is `from_form`) in the new form, into
// `cards` in the same order.
Outcome MoveCards(const CardList& from, Form& from_form, Form& form, const std::vector<Move>& moves,
                  const ReshapeOptions& options, CardList& cards) {
  Outcome outcome;
  std::string text;
  ForEachCard(from, [&](const uint8_t* record) {
    ++outcome.cards;
    // The old fields hold the card, for the text that each shows.
    from_form.Put(record);
    form.Clear();
    for (const Move& move : moves) {
      const std::string reason = MoveValue(move, record, options, outcome, text);
      if (reason.empty()) continue;
      if (++outcome.refused <= CardFiller::kMostKept) {
        outcome.refusals.push_back(options.file + ": card " + std::to_string(outcome.cards) +
                                   ": field " + move.from->name + ": " + reason);
      }
    }
    cards.Insert();
    if (cards.RecordSize > 0) form.Get(cards.CurrentRecord());
  });
  if (cards.Count > 0) cards.Next();
  return outcome;
}

// "N cards reshaped; fields added: ...; dropped: ...; converted: ...".
std::string Summary(const Outcome& outcome, const std::vector<Move>& moves,
                    const std::vector<Column>& old_columns, const std::vector<Column>& new_columns,
                    const ReshapeOptions& options) {
  std::vector<std::string> added;
  for (const Column& column : new_columns) {
    bool moved = false;
    for (const Move& move : moves) moved = moved || move.to == &column;
    if (!moved) added.push_back(column.name);
  }
  std::vector<std::string> dropped;
  for (const std::string& drop : options.drops) {
    dropped.push_back(ColumnNamed(old_columns, drop, options.file).name);
  }
  std::vector<std::string> converted;
  for (const Move& move : moves) {
    if (move.from->kind == move.to->kind) continue;
    converted.push_back(move.to->name + " (" + std::string(KindName(move.from->kind)) + " to " +
                        std::string(KindName(move.to->kind)) + ")");
  }
  std::string summary = Counted(outcome.cards, "card") + " reshaped";
  if (!added.empty()) summary += "; fields added: " + Joined(added);
  if (!dropped.empty()) summary += "; dropped: " + Joined(dropped);
  if (!converted.empty()) summary += "; converted: " + Joined(converted);
  if (outcome.cleared > 0) summary += "; cleared: " + Counted(outcome.cleared, "value");
  if (outcome.truncated > 0) summary += "; truncated: " + Counted(outcome.truncated, "value");
  return summary;
}

void RunReshape(const ReshapeOptions& options) {
  const std::string layout = options.layout == "-" ? "standard input" : options.layout;
  const std::unique_ptr<Form> form = FormOfLayoutOption(options.layout);
  LockedCardFile card_file(options.file);
  CardFile file = card_file.Read();
  const std::vector<Column> old_columns = ColumnsOf(*file.form);
  const std::vector<Column> new_columns = ColumnsOf(*form);
  const std::vector<Move> moves = MovesOf(options, old_columns, new_columns, *form, layout);
  CardList cards(static_cast<uint16_t>(std::max<int16_t>(form->Size, 0)));
  const Outcome outcome = MoveCards(*file.cards, *file.form, *form, moves, options, cards);
  if (outcome.refused > 0) {
    for (const std::string& refusal : outcome.refusals) {
      std::fprintf(stderr, "vellixtool: %s\n", refusal.c_str());
    }
    if (outcome.refused > outcome.refusals.size()) {
      std::fprintf(stderr, "and %zu more\n", outcome.refused - outcome.refusals.size());
    }
    throw CommandError(options.file + ": " + Counted(outcome.refused, "value") + " " +
                       (outcome.refused == 1 ? "does" : "do") +
                       " not fit the new form; nothing changed (--clear-bad clears them" +
                       (options.truncate ? ")" : ", --truncate cuts texts that are too long)"));
  }
  card_file.Save(*form, cards);
  std::fprintf(stderr, "%s\n", Summary(outcome, moves, old_columns, new_columns, options).c_str());
}

}  // namespace

void RegisterReshapeCommand(CLI::App& program, int& /*exit_status*/) {
  CLI::App* command = program.add_subcommand(
      "reshape",
      "Gives a card file a new form, as a layout in JSON describes it: each value goes to the "
      "field of its name and is read again by that field's kind; fields that the layout adds are "
      "cleared. A value that does not fit refuses it all, unless --clear-bad.");
  auto options = std::make_shared<ReshapeOptions>();
  command->add_option("FILE", options->file, "the card file")->required()->type_name("");
  command
      ->add_option("-l,--layout", options->layout,
                   "the new layout, as `vellixtool layout` prints it; - for standard input")
      ->required()
      ->type_name("LAYOUT");
  command->add_option("--rename", options->renames, "the field OLD is named NEW in the layout")
      ->type_name("OLD=NEW")
      ->allow_extra_args(false);
  command->add_option("--drop", options->drops, "drop the field NAME and its values")
      ->type_name("NAME")
      ->allow_extra_args(false);
  command->add_flag("--clear-bad", options->clear_bad,
                    "clear each value that does not fit its new field, and count them");
  command->add_flag("--truncate", options->truncate,
                    "cut a text that is too long for its new field to its length");
  command->callback(CommandRun([options] { RunReshape(*options); }));
}

}  // namespace vellix::tool
