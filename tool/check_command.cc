// vellixtool check FILE: whether the browser would open the file.
#include <CLI/CLI.hpp>
#include <memory>

#include "cards/card_file.h"
#include "files/file_replacement.h"
#include "formats/words.h"
#include "tool/commands.h"
#include "tool/output.h"

namespace vellix::tool {

using namespace formats;
namespace {

struct CheckOptions {
  std::string file;
};

void RunCheck(const CheckOptions& options) {
  // A copy left by a save in place that did not finish may hold the only
  // whole cards; the line says so whatever the file holds now.
  const std::string kept = FindKeptCopy(options.file);
  const std::string earlier =
      kept.empty()
          ? std::string()
          : "; an earlier save did not finish; the cards as they were before it are in " + kept;
  CardFile cards;
  const FileOutcome outcome =
      ReadCardFile(options.file, cards, CardFileAccess::kForUpdate, kWholeFileBuffer);
  if (!outcome.empty()) {
    std::string line = std::string(outcome) + ": " + options.file;
    // The browser's message alone does not tell a user who may read the
    // file why it is refused.
    CardFile readable;
    if (outcome == kCannotOpen &&
        ReadCardFile(options.file, readable, CardFileAccess::kToRead, kWholeFileBuffer).empty())
      line += ": the browser needs to write it";
    throw CommandError(line + earlier);
  }
  std::size_t fields = 0;
  for (ListNode* node = cards.form->Fields.First(); node != nullptr;
       node = cards.form->Fields.Next(node)) {
    ++fields;
  }
  Output out("", "");
  out.Write(options.file + ": " + Counted(static_cast<std::size_t>(cards.cards->Count), "card") +
            ", " + Counted(fields, "field") + earlier + "\n");
  out.Finish();
}

}  // namespace

void RegisterCheckCommand(CLI::App& program, int& /*exit_status*/) {
  CLI::App* command = program.add_subcommand(
      "check", "Tells whether the browser would open a card file, and how many cards it holds.");
  auto options = std::make_shared<CheckOptions>();
  command->add_option("FILE", options->file, "the card file")->required()->type_name("");
  command->callback(CommandRun([options] { RunCheck(*options); }));
}

}  // namespace vellix::tool
