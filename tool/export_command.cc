// vellixtool export FILE [--format F] [--output OUT]: every card, in the
// file's order, in one of the export formats.
#include <CLI/CLI.hpp>
#include <memory>

#include "tool/card_source.h"
#include "tool/card_writers.h"
#include "tool/commands.h"
#include "tool/output.h"

namespace vellix::tool {

void AddExportOptions(CLI::App& command, std::string& format, std::string& output) {
  command
      .add_option("-f,--format", format,
                  "csv (the default; html for an OUT ending in .html or .htm), tsv, json, jsonl, "
                  "rec, text or html")
      ->type_name("F")
      ->check(CLI::IsMember({"csv", "tsv", "json", "jsonl", "rec", "text", "html"}));
  command
      .add_option("-o,--output", output,
                  "write to OUT (whole or not at all) instead of standard output")
      ->type_name("OUT");
}

void RegisterExportCommand(CLI::App& program, int& /*exit_status*/) {
  CLI::App* command = program.add_subcommand(
      "export",
      "Writes every card of a card file, the current card first, as CSV, TSV, JSON, "
      "JSON lines, a recfile, text or a web page.");
  struct Options {
    std::string file;
    std::string format;
    std::string output;
  };
  auto options = std::make_shared<Options>();
  command->add_option("FILE", options->file, "the card file")->required()->type_name("");
  AddExportOptions(*command, options->format, options->output);
  command->callback([options] {
    CardFile file = OpenCardFile(options->file, CardFileAccess::kToRead);
    const std::vector<Column> columns = ColumnsOf(*file.form);
    Output out(options->output, options->file);
    const CardsHeading heading{options->file, static_cast<std::size_t>(file.cards->Count)};
    const auto writer = MakeCardWriter(ChosenFormat(options->format, options->output), *file.form,
                                       columns, out, heading);
    WriteCards(*writer, [&](const auto& visit) { ForEachCard(*file.cards, visit); });
    out.Finish();
  });
}

}  // namespace vellix::tool
