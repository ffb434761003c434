// vellixtool import FILE [INPUT] [--format F] [--replace] [--allow-empty]
// [--ignore-unknown] [--check] [--encoding E] [--delimiter C] [--decimal C]
// [--thousands C] [--transliterate] [--flatten] [--truncate]
// [--map SOURCE=FIELD]: cards from CSV, TSV, JSON, JSON lines, a recfile or
// vCards added to a card file, all or nothing.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <optional>

#include "tool/card_filler.h"
#include "tool/card_reader.h"
#include "tool/card_source.h"
#include "tool/commands.h"
#include "tool/field_lookup.h"
#include "tool/output.h"
#include "tool/text_input.h"
#include "tool/text_lines.h"
#include "tool/value_options.h"
#include "tool/value_parse.h"
#include "tool/vcard_folder.h"
#include "tool/vcard_mapping.h"
#include "tool/words.h"
#include "tool/write_lock.h"

namespace vellix::tool {

void RegisterImportCommand(CLI::App& program, int& exit_status) {
  CLI::App* command = program.add_subcommand(
      "import",
      "Adds cards from CSV, TSV, JSON, JSON lines, a recfile or vCards to a card file, each value "
      "taken "
      "as the browser's editor takes it; the first value refused stops it with the file "
      "unchanged.");
  struct Options {
    std::string file;
    std::string input = "-";
    std::string format;
    std::string delimiter;
    NumberSignTexts signs;
    ImportOptions import;
  };
  auto options = std::make_shared<Options>();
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
  command->callback([options, &exit_status] {
    ImportOptions& import = options->import;
    if (options->delimiter == "tab") {
      import.delimiter = '\t';
    } else if (options->delimiter.size() == 1 && options->delimiter != "\"" &&
               options->delimiter != "\n" && options->delimiter != "\r") {
      import.delimiter = options->delimiter[0];
    } else if (!options->delimiter.empty()) {
      throw CommandError(
          "--delimiter takes one character other than a quote or a line end, "
          "or tab: \"" +
          ShownInMessage(options->delimiter) + "\"");
    }
    import.decimal_given = ReadNumberSigns(options->signs, import.values);
    LockedCardFile card_file(options->file);
    CardFile file = card_file.Read();
    // A folder of vCards: each file an input of its own.
    const bool folder = options->format == "vdir";
    const bool from_stdin = options->input == "-" && !folder;
    const std::string input = from_stdin ? "standard input" : options->input;
    if (from_stdin) RequireStandardInput();
    std::FILE* in = from_stdin ? stdin
                    : folder   ? nullptr
                               : std::fopen(options->input.c_str(), "rb");
    if (in == nullptr && !folder) throw CommandError(std::string(kCannotOpen) + ": " + input);
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(
        from_stdin ? nullptr : in, [](std::FILE* f) { return f == nullptr ? 0 : std::fclose(f); });
    const ImportFormat& format = options->format.empty()
                                     ? ImportFormatOfFile(from_stdin ? "" : options->input)
                                     : *ImportFormatNamed(folder ? "vcard" : options->format);
    CardFiller filler(file, import, input);
    // A wrong rule is told before any input is read.
    if (format.name == "vcard") {
      MapContacts(filler.Columns(), import.map_rules);
    } else {
      filler.MapNames(import.map_rules);
    }
    std::optional<TextInput> text;
    if (!folder) text.emplace(in, input, import.encoding);
    TextLines lines([&text](char* out, std::size_t size) { return text->Read(out, size); });
    const auto report = [&] {
      for (const std::string& refusal : filler.Refusals()) {
        std::fprintf(stderr, "vellixtool: %s\n", refusal.c_str());
      }
      if (filler.MoreRefused() > 0)
        std::fprintf(stderr, "and %zu more refused\n", filler.MoreRefused());
      if (filler.NoFieldRefused()) {
        std::fprintf(stderr, "the fields are %s\n", FieldList(filler.Columns()).c_str());
      }
    };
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
      if (folder) {
        ReadVcardFolder(options->input, import.encoding, filler);
      } else {
        RefuseOtherFormat(lines, format, input);
        format.make()->Read(lines, filler);
      }
      refuse_empty();
      filler.CheckNames();
    } catch (const CommandError&) {
      refuse_empty();
      if (import.check) report();
      throw;
    }
    if (import.check && !filler.Refusals().empty()) {
      report();
      exit_status = kExitFailure;
      return;
    }
    // An input of no cards with --replace is most often a header exported
    // from an empty view, and would leave no way back.
    if (import.replace && filler.Added() == 0 && !import.allow_empty) {
      throw CommandError(input + " holds no cards; --replace would leave " + options->file +
                         " empty (pass --allow-empty to do that)");
    }
    for (const std::string& note : filler.Notes()) std::fprintf(stderr, "%s\n", note.c_str());
    NoteValueChanges(filler.Changes());
    const auto added = static_cast<std::size_t>(filler.Added());
    if (import.check) {
      const std::size_t count = (import.replace ? 0 : file.cards->Count) + added;
      std::fprintf(stderr, "%s would be imported, %zu in the file\n",
                   Counted(added, "card").c_str(), count);
      return;
    }
    filler.Finish();
    card_file.Save(*file.form, *file.cards);
    std::fprintf(stderr, "%s imported, %d in the file\n", Counted(added, "card").c_str(),
                 static_cast<int>(file.cards->Count));
  });
}

}  // namespace vellix::tool
