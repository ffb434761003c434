// vellixtool sync FILE DIR [--prefer file|dir] [--add-uid] [--map
// PROPERTY=FIELD]: a card file and a folder of vCards kept in step both
// ways (formats/vcard_sync.h), the card file saved as every writing command
// saves it.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "formats/vcard_mapping.h"
#include "formats/vcard_sync.h"
#include "tool/card_source.h"
#include "tool/commands.h"
#include "tool/write_lock.h"

namespace vellix::tool {

using namespace formats;
namespace {

struct SyncOptions {
  std::string file;
  std::string dir;
  std::string prefer;
  bool add_uid = false;
  std::vector<std::string> map;
};

// The exit status: kExitFailure when a conflict is left.
int RunSync(const SyncOptions& options) {
  LockedCardFile card_file(options.file);
  CardFile file = card_file.Read();
  std::vector<Column> columns = ColumnsOf(*file.form);
  ContactMapping mapping = MapContacts(columns, options.map);
  bool added = false;
  if (mapping.Column(ContactSlot::kUid) < 0) {
    if (!options.add_uid) {
      throw CommandError(options.file +
                         " has no field UID to pair its cards with vCards by; run again with "
                         "--add-uid to add one");
    }
    // The new field changes the form, so the columns and the mapping worked out from the old form
    // must be made again before the sync uses them.
    AddUidField(file, options.file);
    columns = ColumnsOf(*file.form);
    mapping = MapContacts(columns, options.map);
    added = true;
  }
  // Tells whether the sync itself called save, which decides if one is still owed at the end.
  bool saved = false;
  const auto save = [&] {
    card_file.Save(*file.form, *file.cards);
    saved = true;
  };
  // The option's check lets through file and dir alone, so kNone stands for --prefer not given.
  const SyncPrefer prefer = options.prefer == "file"  ? SyncPrefer::kFile
                            : options.prefer == "dir" ? SyncPrefer::kDir
                                                      : SyncPrefer::kNone;
  // The sync gets save as a callback and so picks the moment the card file is written; file,
  // columns and mapping must describe the same form by now.
  const SyncReport report = SyncCardsAndFolder(
      SyncSides{file, columns, mapping, options.file, options.dir}, prefer, [&] { save(); });
  // A UID field just added has to reach the file even when the sync had nothing to save; if it did
  // save, the form written then already held the field.
  if (added && !saved) save();
  for (const std::string& conflict : report.conflicts) {
    std::fprintf(stderr, "vellixtool: %s\n", conflict.c_str());
  }
  std::fprintf(stderr, "%s\n", SyncCountsMessage(report, options.dir).c_str());
  // Conflicts do not undo the rest: the save, if there was one, has happened by now, and the
  // messages and the status report what is left.
  return report.conflicts.empty() ? kExitSuccess : kExitFailure;
}

}  // namespace

void RegisterSyncCommand(CLI::App& program, int& exit_status) {
  CLI::App* command = program.add_subcommand(
      "sync",
      "Keeps a card file and a folder of vCards (one a file, as vdirsyncer keeps one in step with "
      "a CardDAV server) in step both ways, merging changes field by field. Exit status 1 when "
      "a conflict is left.");
  auto options = std::make_shared<SyncOptions>();
  command->add_option("FILE", options->file, "the card file")->required()->type_name("");
  command->add_option("DIR", options->dir, "the folder of vCards, made when missing")
      ->required()
      ->type_name("");
  command
      ->add_option("--prefer", options->prefer,
                   "settle every conflict for the card file "
                   "or for the folder")
      ->type_name("file|dir")
      ->check(CLI::IsMember({"file", "dir"}));
  command->add_flag("--add-uid", options->add_uid,
                    "add a field UID of 45 characters to a card file that has none");
  // One value per --map: without allow_extra_args(false) a vector option goes on taking the
  // arguments after it, so the FILE in "--map TEL=PHONE FILE DIR" would be read as another
  // mapping.
  command->add_option("--map", options->map, "the field of PROPERTY, as for export -f vcard")
      ->type_name("PROPERTY=FIELD")
      ->allow_extra_args(false);
  command->callback(CommandRun([options, &exit_status] { exit_status = RunSync(*options); }));
}

}  // namespace vellix::tool
