// vellixtool export FILE [--format F] [--output OUT] [--map PROPERTY=FIELD]:
// every card, in the file's order, in one of the export formats.
#include <CLI/CLI.hpp>
#include <memory>

#include "tool/card_selection.h"
#include "tool/card_source.h"
#include "tool/card_writers.h"
#include "tool/commands.h"
#include "tool/output.h"
#include "tool/vcard_writer.h"

namespace vellix::tool {
namespace {

// The extension of a file's name in small letters, "" without one.
std::string ExtensionOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos) return "";
  std::string extension(name.substr(dot + 1));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

}  // namespace

void AddExportOptions(CLI::App& command, std::string& format, std::string& output) {
  command
      .add_option("-f,--format", format,
                  "csv (the default), tsv, json, jsonl, rec, text, vcard (the default for an OUT "
                  "ending in .vcf or .vcard) or html (for an OUT ending in .html or .htm)")
      ->type_name("F")
      ->check(CLI::IsMember({"csv", "tsv", "json", "jsonl", "rec", "text", "vcard", "html"}));
  command
      .add_option("-o,--output", output,
                  "write to OUT (whole or not at all) instead of standard output")
      ->type_name("OUT");
}

std::unique_ptr<CardWriter> MakeExportWriter(const CLI::App& command, const std::string& format,
                                             const std::string& output,
                                             const std::string& file_name, CardFile& file,
                                             const std::vector<Column>& columns, Output& out,
                                             const std::vector<std::string>& map_rules,
                                             std::size_t count) {
  Format chosen = *FormatNamed(format);
  if (command.count("--format") == 0) {
    const std::string extension = ExtensionOf(output);
    if (extension == "vcf" || extension == "vcard") chosen = Format::kVcard;
    if (extension == "html" || extension == "htm") chosen = Format::kHtml;
  }
  if (chosen == Format::kVcard) {
    return MakeVcardWriter(columns, MapContacts(columns, map_rules), file_name, out);
  }
  return MakeCardWriter(chosen, *file.form, columns, out, CardsHeading{file_name, count});
}

void RegisterExportCommand(CLI::App& program, int& /*exit_status*/) {
  CLI::App* command = program.add_subcommand(
      "export",
      "Writes every card of a card file (or those that --where picks), the current card first, "
      "as CSV, TSV, JSON, "
      "JSON lines, a recfile, text, vCards or a web page.");
  struct Options {
    std::string file;
    std::string format = "csv";
    std::string output;
    std::vector<std::string> map;
    std::vector<std::string> where;
  };
  auto options = std::make_shared<Options>();
  command->add_option("FILE", options->file, "the card file")->required()->type_name("");
  AddExportOptions(*command, options->format, options->output);
  command
      ->add_option("--map", options->map,
                   "vcard: the field that gives PROPERTY (FN, N.family, N.given, ORG, TITLE, TEL, "
                   "TEL.cell, TEL.fax, TEL.work, TEL.home, EMAIL, URL, ADR.street, ADR.locality, "
                   "ADR.region, ADR.code, ADR.country, BDAY, NOTE, UID); none when FIELD is empty")
      ->type_name("PROPERTY=FIELD")
      ->allow_extra_args(false);
  AddWhereOption(*command, options->where);
  command->callback([command, options] {
    CardFile file = OpenCardFile(options->file, CardFileAccess::kToRead);
    const std::vector<Column> columns = ColumnsOf(*file.form);
    CardSelection selection(*file.form, columns, options->where, options->file);
    const std::vector<const uint8_t*> picked = PickedRecords(*file.cards, selection);
    Output out(options->output, options->file);
    const auto writer = MakeExportWriter(*command, options->format, options->output,
                                         options->file, file, columns, out, options->map,
                                         picked.size());
    WriteCards(*writer, [&](const auto& visit) {
      for (const uint8_t* record : picked) visit(record);
    });
    out.Finish();
  });
}

}  // namespace vellix::tool
