// vellixtool find FILE TEXT [--field NAME] [--format F] [--output OUT]: the
// cards in which TEXT appears, ignoring case, in one of the export formats.
#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cards/card_search.h"
#include "formats/card_writers.h"
#include "formats/field_lookup.h"
#include "formats/mail_query_writer.h"
#include "formats/value_parse.h"
#include "tool/card_selection.h"
#include "tool/card_source.h"
#include "tool/commands.h"
#include "tool/output.h"

namespace vellix::tool {

using namespace formats;
namespace {

struct FindOptions {
  std::string file;
  std::string text;
  bool text_given = false;
  std::string field;
  ExportTarget target{"csv", false, ""};
  std::vector<std::string> where;
};

// The exit status: kExitFailure when no card matches (but for -f mutt).
int RunFind(const FindOptions& options) {
  if (!options.text_given && options.where.empty()) {
    throw CLI::RequiredError("TEXT (or --where EXPR)");
  }
  CardFile file = OpenCardFile(options.file, CardFileAccess::kToRead);
  const std::vector<Column> columns = ColumnsOf(*file.form);
  CardSelection selection(*file.form, columns, options.where, options.file);
  const Field* searched = nullptr;
  if (!options.field.empty()) {
    searched = ColumnNamed(columns, options.field, options.file).field;
  }
  // A text that holds a character code page 437 lacks is in no field.
  std::string text;
  const bool can_match = ToCp437(options.text, text).empty();
  // The search matches nothing with an empty text; here it matches all.
  std::optional<CardSearch> search;
  if (can_match && !text.empty()) search.emplace(*file.form, text, searched);

  // The matches are found first: a writer may head its output with their
  // number, or go over them twice.
  std::vector<const uint8_t*> matches;
  for (const uint8_t* record : PickedRecords(*file.cards, selection)) {
    if (can_match && (!search || search->Matches(record))) matches.push_back(record);
  }

  Output out(options.target.output, options.file);
  // A mail program's query: its answer, whatever it found, is success.
  const bool mail = options.target.format == "mutt";
  const auto writer =
      mail ? MakeMailQueryWriter(columns, MapContacts(columns, {}), out)
           : MakeExportWriter(options.target, options.file, file, columns, out, {}, matches.size());
  WriteCards(*writer, [&](const auto& visit) {
    for (const uint8_t* record : matches) visit(record);
  });
  out.Finish();
  return matches.empty() && !mail ? kExitFailure : kExitSuccess;
}

}  // namespace

void RegisterFindCommand(CLI::App& program, int& exit_status) {
  CLI::App* command = program.add_subcommand(
      "find",
      "Writes the cards in which TEXT appears in a field as the browser shows it, ignoring case. "
      "Exit status 1 when no card matches (0 always for -f mutt, a mail program's query).");
  auto options = std::make_shared<FindOptions>();
  command->add_option("FILE", options->file, "the card file")->required()->type_name("");
  command->add_option("TEXT", options->text, "the text to look for; none with --where")
      ->type_name("")
      ->each([options](const std::string&) { options->text_given = true; });
  command->add_option("--field", options->field, "look only in the field of this name")
      ->type_name("NAME");
  AddExportOptions(*command, options->target, "mutt");
  AddWhereOption(*command, options->where);
  command->callback(CommandRun([options, &exit_status] { exit_status = RunFind(*options); }));
}

}  // namespace vellix::tool
