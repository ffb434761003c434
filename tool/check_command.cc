// vellixtool check FILE: whether the browser would open the file.
#include <CLI/CLI.hpp>
#include <memory>

#include "cards/card_file.h"
#include "files/file_replacement.h"
#include "tool/commands.h"
#include "tool/output.h"
#include "tool/words.h"

namespace vellix::tool {

void RegisterCheckCommand(CLI::App& program, int& /*exit_status*/) {
  CLI::App* command = program.add_subcommand(
      "check", "Tells whether the browser would open a card file, and how many cards it holds.");
  auto file = std::make_shared<std::string>();
  command->add_option("FILE", *file, "the card file")->required()->type_name("");
  command->callback([file] {
    // A copy left by a save in place that did not finish may hold the only
    // whole cards; the line says so whatever the file holds now.
    const std::string kept = FindKeptCopy(*file);
    const std::string earlier =
        kept.empty()
            ? std::string()
            : "; an earlier save did not finish; the cards as they were before it are in " + kept;
    CardFile cards;
    const FileOutcome outcome =
        ReadCardFile(*file, cards, CardFileAccess::kForUpdate, kWholeFileBuffer);
    if (!outcome.empty()) {
      std::string line = std::string(outcome) + ": " + *file;
      // The browser's message alone does not tell a user who may read the
      // file why it is refused.
      CardFile readable;
      if (outcome == kCannotOpen &&
          ReadCardFile(*file, readable, CardFileAccess::kToRead, kWholeFileBuffer).empty())
        line += ": the browser needs to write it";
      throw CommandError(line + earlier);
    }
    std::size_t fields = 0;
    for (ListNode* node = cards.form->Fields.First(); node != nullptr;
         node = cards.form->Fields.Next(node)) {
      ++fields;
    }
    Output out("", "");
    out.Write(*file + ": " + Counted(static_cast<std::size_t>(cards.cards->Count), "card") + ", " +
              Counted(fields, "field") + earlier + "\n");
    out.Finish();
  });
}

}  // namespace vellix::tool
