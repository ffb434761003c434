// vellixtool layout FILE: the form as JSON, as `vellixtool new` takes it.
#include <CLI/CLI.hpp>
#include <memory>

#include "formats/layout_json.h"
#include "tool/card_source.h"
#include "tool/commands.h"
#include "tool/output.h"

namespace vellix::tool {

using namespace formats;
namespace {

struct LayoutOptions {
  std::string file;
};

void RunLayout(const LayoutOptions& options) {
  const CardFile cards = OpenCardFile(options.file, CardFileAccess::kToRead);
  // An empty path means standard output, so the layout can be piped on.
  Output out("", options.file);
  out.Write(LayoutJson(*cards.form).dump(2));
  // dump(2) indents by two blanks but ends without a line end.
  out.Write("\n");
  // Needed even for standard output: the destructor does not write what is still pending.
  out.Finish();
}

}  // namespace

void RegisterLayoutCommand(CLI::App& program, int& /*exit_status*/) {
  CLI::App* command = program.add_subcommand(
      "layout", "Writes the layout of a card file (its window and fields) as JSON.");
  auto options = std::make_shared<LayoutOptions>();
  command->add_option("FILE", options->file, "the card file")->required()->type_name("");
  // The exit status is left as main set it; the lambda's copy of the pointer keeps the options
  // alive until parsing runs it.
  command->callback(CommandRun([options] { RunLayout(*options); }));
}

}  // namespace vellix::tool
