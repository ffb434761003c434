// vellixtool export FILE [--format F] [--output OUT] [--map PROPERTY=FIELD]:
// every card, in the file's order, in one of the export formats.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "formats/card_writers.h"
#include "formats/vcard_folder.h"
#include "formats/vcard_writer.h"
#include "formats/words.h"
#include "tool/card_selection.h"
#include "tool/card_source.h"
#include "tool/commands.h"
#include "tool/output.h"
#include "tool/write_lock.h"

namespace vellix::tool {

using namespace formats;
namespace {

// The name after the last slash: "a/b.x" gives "b.x". A path without a slash comes back whole, one
// that ends in a slash gives "".
std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The extension of a file's name in small letters, "" without one.
std::string ExtensionOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A dot that stands before a slash belongs to a folder: "out.d/cards" has no extension. A name
  // that ends in its dot gives "" too.
  if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos) return "";
  std::string extension(name.substr(dot + 1));
  // The cast to unsigned char is needed because std::tolower is undefined for the negative values
  // a plain char may hold.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// Each card a file of DIR. A card whose UID field is empty gets one, kept
// in the card file (saved as the writing commands save it) before any
// vCard names it.
void ExportVcardFolder(const std::string& name, const std::string& dir,
                       const std::vector<std::string>& map_rules) {
  if (dir.empty()) throw CommandError("-f vdir writes to a folder: export FILE -f vdir DIR");
  CardFile file = OpenCardFile(name, CardFileAccess::kToRead);
  std::vector<Column> columns = ColumnsOf(*file.form);
  ContactMapping mapping = MapContacts(columns, map_rules);
  const FolderListing listing = ListFolder(dir);
  // A folder that does not exist yet passes; one that exists must hold neither vCards nor anything
  // else the listing reports.
  if (listing.exists && (!listing.vcards.empty() || !listing.others.empty())) {
    throw CommandError(dir + " is not empty");
  }
  const std::string note = ExtraFieldsMessage(mapping.ExtraFields(columns));
  if (!note.empty()) std::fprintf(stderr, "%s\n", note.c_str());
  // Only a file that gets UIDs is written, and so locked.
  const int uid = mapping.Column(ContactSlot::kUid);
  bool any_empty = false;
  // This pass only looks for an empty UID and changes nothing. Without a UID column (uid < 0)
  // any_empty stays false, so the file is neither locked nor saved. Only a string field can give
  // an empty value; the number kinds write at least one digit.
  ForEachCard(*file.cards, [&](const uint8_t* record) {
    if (uid < 0 || any_empty) return;
    std::string value;
    AppendValue(columns[static_cast<std::size_t>(uid)], record, value);
    any_empty = value.empty();
  });
  if (any_empty) {
    LockedCardFile card_file(name);
    // Read again under the lock, since the first read took none and the file may have changed in
    // between.
    file = card_file.Read();
    // Columns point to the fields of the form they were made from, so both they and the mapping
    // are made anew for the form just read.
    columns = ColumnsOf(*file.form);
    mapping = MapContacts(columns, map_rules);
    if (FillEmptyUids(*file.form, *file.cards, columns, mapping)) {
      card_file.Save(*file.form, *file.cards);
    }
  }
  // Comes after the save: if that throws, no vCard has been written with a UID the card file
  // lacks.
  WriteVcardFolder(*file.cards, columns, mapping, BaseName(name), dir);
  std::fprintf(stderr, "%s written to %s\n",
               Counted(static_cast<std::size_t>(file.cards->Count), "vCard").c_str(), dir.c_str());
}

// The target starts as csv with format_given false, so an OUT's extension can still choose the
// format.
struct ExportOptions {
  std::string file;
  ExportTarget target{"csv", false, ""};
  std::vector<std::string> map;
  std::string dir;
  std::vector<std::string> where;
};

void RunExport(const ExportOptions& options) {
  if (options.target.format == "vdir") {
    // A folder of some cards would be taken for all of them by a sync.
    if (!options.where.empty()) throw CommandError("--where is not for -f vdir");
    // DIR wins over --output when both are given; with neither, the empty name is refused in
    // ExportVcardFolder.
    ExportVcardFolder(options.file, options.dir.empty() ? options.target.output : options.dir,
                      options.map);
    return;
  }
  CardFile file = OpenCardFile(options.file, CardFileAccess::kToRead);
  const std::vector<Column> columns = ColumnsOf(*file.form);
  CardSelection selection(*file.form, columns, options.where, options.file);
  // These point to the records inside file.cards, so `file` must stay alive and its list unchanged
  // until the writer is done.
  const std::vector<const uint8_t*> picked = PickedRecords(*file.cards, selection);
  Output out(options.target.output, options.file);
  const auto writer = MakeExportWriter(options.target, options.file, file, columns, out,
                                       options.map, picked.size());
  // The writer gets a way to go over the cards, not the cards themselves, so it can make more than
  // one pass.
  WriteCards(*writer, [&](const auto& visit) {
    for (const uint8_t* record : picked) visit(record);
  });
  // Reached only when no step before it threw, which is how OUT comes to be written whole or not
  // at all.
  out.Finish();
}

// The --map keys, from the mapping's table.
std::string MapHelp() {
  std::string keys;
  for (const ContactProperty& row : ContactProperties()) {
    if (!keys.empty()) keys.append(", ");
    keys.append(row.key);
  }
  return "vcard, vdir: the field that gives PROPERTY (" + keys + "); none when FIELD is empty";
}

}  // namespace

// The options store straight into `target` while the command line is parsed. format_given is set
// only when -f appears, which tells "-f csv" from the default csv: "-f csv -o a.vcf" stays CSV.
void AddExportOptions(CLI::App& command, ExportTarget& target, const std::string& more) {
  std::vector<std::string> formats = {"csv", "tsv",  "json",  "jsonl",
                                      "rec", "text", "vcard", "html"};
  if (!more.empty()) formats.push_back(more);
  command
      .add_option("-f,--format", target.format,
                  "csv (the default), tsv, json, jsonl, rec, text, vcard (the default for an OUT "
                  "ending in .vcf or .vcard) or html (for an OUT ending in .html or .htm)" +
                      (more == "vdir"   ? std::string("; vdir: one vCard a file in the folder DIR")
                       : more == "mutt" ? std::string("; mutt: the answer to a mail program's "
                                                      "address query (query_command)")
                                        : std::string()))
      ->type_name("F")
      ->check(CLI::IsMember(formats))
      ->each([&target](const std::string&) { target.format_given = true; });
  command
      .add_option("-o,--output", target.output,
                  "write to OUT (whole or not at all) instead of standard output")
      ->type_name("OUT");
}

std::unique_ptr<CardWriter> MakeExportWriter(const ExportTarget& target,
                                             const std::string& file_name, CardFile& file,
                                             const std::vector<Column>& columns, Output& out,
                                             const std::vector<std::string>& map_rules,
                                             std::size_t count) {
  // The format must be one FormatNamed knows, as its result is used unchecked; RunExport and
  // RunFind handle "vdir" and "mutt" themselves before they get here.
  Format chosen = *FormatNamed(target.format);
  if (!target.format_given) {
    // Without -f, "-o a.VCF" gives "vcf" and so vCards; an OUT with another extension, or none,
    // keeps the default.
    const std::string extension = ExtensionOf(target.output);
    if (extension == "vcf" || extension == "vcard") chosen = Format::kVcard;
    if (extension == "html" || extension == "htm") chosen = Format::kHtml;
  }
  if (chosen == Format::kVcard) {
    ContactMapping mapping = MapContacts(columns, map_rules);
    // The note must be made before the mapping is moved into the writer. It goes to stderr, so it
    // does not mix with cards written to standard output.
    const std::string note = ExtraFieldsMessage(mapping.ExtraFields(columns));
    if (!note.empty()) std::fprintf(stderr, "%s\n", note.c_str());
    return MakeVcardWriter(columns, std::move(mapping), file_name, out);
  }
  return MakeCardWriter(chosen, *file.form, columns, out, CardsHeading{file_name, count});
}

void RegisterExportCommand(CLI::App& program, int& /*exit_status*/) {
  CLI::App* command = program.add_subcommand(
      "export",
      "Writes every card of a card file (or those that --where picks), the current card first, "
      "as CSV, TSV, JSON, "
      "JSON lines, a recfile, text, vCards or a web page.");
  // Shared with the callback, which keeps the options alive after this function returns; parsing
  // fills them and the callback runs later.
  auto options = std::make_shared<ExportOptions>();
  command->add_option("FILE", options->file, "the card file")->required()->type_name("");
  command->add_option("DIR", options->dir, "-f vdir: the folder, new or empty")->type_name("");
  AddExportOptions(*command, options->target, "vdir");
  // Each --map takes exactly one value and may be repeated. Otherwise an option filling a vector
  // would also take the arguments after it, such as FILE.
  command->add_option("--map", options->map, MapHelp())
      ->type_name("PROPERTY=FIELD")
      ->allow_extra_args(false);
  AddWhereOption(*command, options->where);
  command->callback(CommandRun([options] { RunExport(*options); }));
}

}  // namespace vellix::tool
