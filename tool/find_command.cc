// vellixtool find FILE TEXT [--field NAME] [--format F] [--output OUT]: the
// cards in which TEXT appears, ignoring case, in one of the export formats.
#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cards/card_search.h"
#include "tool/card_selection.h"
#include "tool/card_source.h"
#include "tool/card_writers.h"
#include "tool/commands.h"
#include "tool/field_lookup.h"
#include "tool/mail_query_writer.h"
#include "tool/output.h"
#include "tool/value_parse.h"

namespace vellix::tool {

void RegisterFindCommand(CLI::App& program, int& exit_status) {
  CLI::App* command = program.add_subcommand(
      "find",
      "Writes the cards in which TEXT appears in a field as the browser shows it, ignoring case. "
      "Exit status 1 when no card matches (0 always for -f mutt, a mail program's query).");
  struct Options {
    std::string file;
    std::string text;
    std::string field;
    std::string format = "csv";
    std::string output;
    std::vector<std::string> where;
  };
  auto options = std::make_shared<Options>();
  command->add_option("FILE", options->file, "the card file")->required()->type_name("");
  command->add_option("TEXT", options->text, "the text to look for; none with --where")
      ->type_name("");
  command->add_option("--field", options->field, "look only in the field of this name")
      ->type_name("NAME");
  AddExportOptions(*command, options->format, options->output, "mutt");
  AddWhereOption(*command, options->where);
  command->callback([command, options, &exit_status] {
    if (command->count("TEXT") == 0 && options->where.empty()) {
      throw CLI::RequiredError("TEXT (or --where EXPR)");
    }
    CardFile file = OpenCardFile(options->file, CardFileAccess::kToRead);
    const std::vector<Column> columns = ColumnsOf(*file.form);
    CardSelection selection(*file.form, columns, options->where, options->file);
    const Field* searched = nullptr;
    if (!options->field.empty()) {
      searched = ColumnNamed(columns, options->field, options->file).field;
    }
    // A text that holds a character code page 437 lacks is in no field.
    std::string text;
    const bool can_match = ToCp437(options->text, text).empty();
    // The search matches nothing with an empty text; here it matches all.
    std::optional<CardSearch> search;
    if (can_match && !text.empty()) search.emplace(*file.form, text, searched);

    // The matches are found first: a writer may head its output with their
    // number, or go over them twice.
    std::vector<const uint8_t*> matches;
    for (const uint8_t* record : PickedRecords(*file.cards, selection)) {
      if (can_match && (!search || search->Matches(record))) matches.push_back(record);
    }

    Output out(options->output, options->file);
    // A mail program's query: its answer, whatever it found, is success.
    const bool mail = options->format == "mutt";
    const auto writer =
        mail ? MakeMailQueryWriter(columns, MapContacts(columns, {}), out)
             : MakeExportWriter(*command, options->format, options->output, options->file, file,
                                columns, out, {}, matches.size());
    WriteCards(*writer, [&](const auto& visit) {
      for (const uint8_t* record : matches) visit(record);
    });
    out.Finish();
    if (matches.empty() && !mail) exit_status = kExitFailure;
  });
}

}  // namespace vellix::tool
