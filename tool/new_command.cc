// vellixtool new FILE --layout LAYOUT [--force]: a new, empty card file with
// the form that a layout in JSON describes, as `vellixtool layout` prints
// it. Every layout that it takes gives a file that the browser opens and a
// form that it can show; every refusal names the field and the member
// (formats/layout_json.h).
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "cards/card_list.h"
#include "files/system_calls.h"
#include "formats/layout_json.h"
#include "forms/form.h"
#include "tool/commands.h"
#include "tool/output.h"
#include "tool/write_lock.h"

namespace vellix::tool {

using namespace formats;
namespace {

struct NewOptions {
  std::string file;
  std::string layout;
  bool force = false;
};

void RunNew(const NewOptions& options) {
  const std::unique_ptr<Form> form = FormOfLayoutOption(options.layout);
  struct stat info {};
  if (system_calls::Calls().lstat(options.file.c_str(), &info) == 0 && !options.force) {
    throw CommandError(options.file + " exists; give --force to replace it");
  }
  const LockedCardFile card_file(options.file);
  const CardList cards(static_cast<uint16_t>(form->Size));
  card_file.Save(*form, cards);
}

}  // namespace

std::unique_ptr<Form> FormOfLayoutOption(const std::string& path) {
  const std::string name = path == "-" ? "standard input" : path;
  if (path == "-") RequireStandardInput();
  return FormOfLayout(ReadLayout(path, name), name);
}

void RegisterNewCommand(CLI::App& program, int& /*exit_status*/) {
  CLI::App* command = program.add_subcommand(
      "new", "Makes a new, empty card file with the form that a layout in JSON describes.");
  auto options = std::make_shared<NewOptions>();
  command->add_option("FILE", options->file, "the card file to make")->required();
  command
      ->add_option("-l,--layout", options->layout,
                   "the layout, as `vellixtool layout` prints it; - for standard input")
      ->required();
  command->add_flag("--force", options->force, "replace FILE if it exists");
  command->callback(CommandRun([options] { RunNew(*options); }));
}

}  // namespace vellix::tool
