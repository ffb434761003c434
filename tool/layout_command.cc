// vellixtool layout FILE: the form as JSON, as `vellixtool new` takes it.
#include <CLI/CLI.hpp>
#include <memory>

#include "tool/card_source.h"
#include "tool/commands.h"
#include "tool/layout_json.h"
#include "tool/output.h"

namespace vellix::tool {

void RegisterLayoutCommand(CLI::App& program, int& /*exit_status*/) {
  CLI::App* command = program.add_subcommand(
      "layout", "Writes the layout of a card file (its window and fields) as JSON.");
  auto file = std::make_shared<std::string>();
  command->add_option("FILE", *file, "the card file")->required()->type_name("");
  command->callback([file] {
    const CardFile cards = OpenCardFile(*file, CardFileAccess::kToRead);
    Output out("", *file);
    out.Write(LayoutJson(*cards.form).dump(2));
    out.Write("\n");
    out.Finish();
  });
}

}  // namespace vellix::tool
