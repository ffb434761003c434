// vellixtool import FILE [INPUT] [--format F] [--replace] [--allow-empty]
// [--ignore-unknown] [--check] [--encoding E] [--delimiter C] [--decimal C]
// [--thousands C] [--transliterate] [--flatten] [--truncate]
// [--map SOURCE=FIELD]: cards from CSV, TSV, JSON, JSON lines, a recfile or
// vCards added to a card file, all or nothing.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <optional>

#include "formats/card_filler.h"
#include "formats/card_reader.h"
#include "formats/field_lookup.h"
#include "formats/text_input.h"
#include "formats/text_lines.h"
#include "formats/value_parse.h"
#include "formats/vcard_folder.h"
#include "formats/vcard_mapping.h"
#include "formats/words.h"
#include "tool/card_source.h"
#include "tool/commands.h"
#include "tool/output.h"
#include "tool/value_options.h"
#include "tool/write_lock.h"

namespace vellix::tool {

using namespace formats;
namespace {

struct ImportCommandOptions {
  std::string file;
  std::string input = "-";
  std::string format;
  std::string delimiter;
  NumberSignTexts signs;
  ImportOptions import;
};

// --delimiter as the readers take it, into `import`.
void ReadDelimiter(const std::string& delimiter, ImportOptions& import) {
  if (delimiter == "tab") {
    import.delimiter = '\t';
  } else if (delimiter.size() == 1 && delimiter != "\"" && delimiter != "\n" && delimiter != "\r") {
    import.delimiter = delimiter[0];
  } else if (!delimiter.empty()) {
    throw CommandError(
        "--delimiter takes one character other than a quote or a line end, "
        "or tab: \"" +
        ShownInMessage(delimiter) + "\"");
  }
}

// Every refusal that --check gathered, on standard error.
void ReportRefusals(const CardFiller& filler) {
  for (const std::string& refusal : filler.Refusals()) {
    std::fprintf(stderr, "vellixtool: %s\n", refusal.c_str());
  }
  if (filler.MoreRefused() > 0)
    std::fprintf(stderr, "and %zu more refused\n", filler.MoreRefused());
  if (filler.NoFieldRefused()) {
    std::fprintf(stderr, "the fields are %s\n", FieldList(filler.Columns()).c_str());
  }
}

// Reads the whole input (the folder of vCards `folder` when not empty,
// else `in` in `format`) into `filler`; with --check, the refusals are
// reported when one stops the reading.
void ReadInput(const ImportOptions& import, const std::string& folder, const CommandInput* in,
               const ImportFormat& format, CardFiller& filler) {
  std::optional<TextInput> text;
  if (folder.empty()) text.emplace(in->Descriptor(), in->Name(), import.encoding);
  TextLines lines([&text](char* out, std::size_t size) { return text->Read(out, size); });
  // No bytes at all, or blanks only, is a mistake rather than 0 cards
  // (which --replace would leave in place of all of them); a reader may
  // have refused such an input first, for a reason of its own.
  const auto refuse_empty = [&] {
    if (!text || text->HeldText()) return;
    filler.Fail(0,
                "the input is empty; an input of 0 cards is still a header row, [] or "
                "{\"cards\": []}");
  };
  try {
    if (!folder.empty()) {
      ReadVcardFolder(folder, import.encoding, filler);
    } else {
      RefuseOtherFormat(lines, format, in->Name());
      format.make()->Read(lines, filler);
    }
    refuse_empty();
    filler.CheckNames();
  } catch (const FormatError&) {
    refuse_empty();
    if (import.check) ReportRefusals(filler);
    throw;
  }
}

// The exit status: kExitFailure when --check found a value refused.
int RunImport(const ImportCommandOptions& options) {
  ImportOptions import = options.import;
  ReadDelimiter(options.delimiter, import);
  import.decimal_given = ReadNumberSigns(options.signs, import.values);
  LockedCardFile card_file(options.file);
  CardFile file = card_file.Read();
  // A folder of vCards: each file an input of its own.
  const bool folder = options.format == "vdir";
  std::optional<CommandInput> in;
  if (!folder) in.emplace(options.input);
  const std::string input = folder ? options.input : in->Name();
  const ImportFormat& format =
      options.format.empty() ? ImportFormatOfFile(in->FromStandardInput() ? "" : options.input)
                             : *ImportFormatNamed(folder ? "vcard" : options.format);
  CardFiller filler(file, import, input);
  // A wrong rule is told before any input is read.
  if (format.name == "vcard") {
    MapContacts(filler.Columns(), import.map_rules);
  } else {
    filler.MapNames(import.map_rules);
  }
  ReadInput(import, folder ? options.input : std::string(), in ? &*in : nullptr, format, filler);
  if (import.check && !filler.Refusals().empty()) {
    ReportRefusals(filler);
    return kExitFailure;
  }
  // An input of no cards with --replace is most often a header exported
  // from an empty view, and would leave no way back.
  if (import.replace && filler.Added() == 0 && !import.allow_empty) {
    throw CommandError(input + " holds no cards; --replace would leave " + options.file +
                       " empty (pass --allow-empty to do that)");
  }
  for (const std::string& note : filler.Notes()) std::fprintf(stderr, "%s\n", note.c_str());
  NoteValueChanges(filler.Changes());
  const auto added = static_cast<std::size_t>(filler.Added());
  if (import.check) {
    const std::size_t count = (import.replace ? 0 : file.cards->Count) + added;
    std::fprintf(stderr, "%s would be imported, %zu in the file\n", Counted(added, "card").c_str(),
                 count);
    return kExitSuccess;
  }
  filler.Finish();
  card_file.Save(*file.form, *file.cards);
  std::fprintf(stderr, "%s imported, %d in the file\n", Counted(added, "card").c_str(),
               static_cast<int>(file.cards->Count));
  return kExitSuccess;
}

}  // namespace

void RegisterImportCommand(CLI::App& program, int& exit_status) {
  CLI::App* command = program.add_subcommand(
      "import",
      "Adds cards from CSV, TSV, JSON, JSON lines, a recfile or vCards to a card file, each value "
      "taken "
      "as the browser's editor takes it; the first value refused stops it with the file "
      "unchanged.");
  auto options = std::make_shared<ImportCommandOptions>();
  std::vector<std::string> format_names;
  for (const ImportFormat& format : ImportFormats()) format_names.emplace_back(format.name);
  format_names.emplace_back("vdir");
  command->add_option("FILE", options->file, "the card file")->required();
  command->add_option("INPUT", options->input, "the cards to add; - or none: standard input");
  command
      ->add_option("-f,--format", options->format,
                   "csv, tsv, json, jsonl, rec or vcard; by default from INPUT's extension "
                   "(.vcf or .vcard for vcard), else csv; vdir: every *.vcf file of the folder "
                   "INPUT")
      ->check(CLI::IsMember(format_names));
  command->add_flag("--replace", options->import.replace, "replace all cards instead of adding");
  command->add_flag("--allow-empty", options->import.allow_empty,
                    "with --replace, take an input of no cards, which leaves the file empty");
  command->add_flag("--ignore-unknown", options->import.ignore_unknown,
                    "pass over columns and keys that name no field");
  command->add_flag("--check", options->import.check,
                    "read the whole input and report every value refused; write nothing");
  command->add_option("--encoding", options->import.encoding,
                      "the input's encoding, any that iconv knows (cp1252, latin1, utf-16, "
                      "...); by default UTF-8, or as its byte order mark says");
  command->add_option("--delimiter", options->delimiter,
                      "the character between CSV values, or tab; by default a comma, or ';' or a "
                      "tab when the header row names fields so");
  AddValueOptions(*command, options->import.values, options->signs);
  command
      ->add_option("--map", options->import.map_rules,
                   "the field that takes SOURCE (a column, a record's field, a JSON member, a "
                   "vCard property); none when FIELD is empty")
      ->type_name("SOURCE=FIELD")
      ->allow_extra_args(false);
  command->callback(CommandRun([options, &exit_status] { exit_status = RunImport(*options); }));
}

}  // namespace vellix::tool
