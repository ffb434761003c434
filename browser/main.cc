// vellix FILE: the card browser.
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "browser/browse_cards.h"
#include "browser/file_steps.h"
#include "console/console.h"
#include "console/terminal_device.h"
#include "runtime/process_start.h"
#include "runtime/program_options.h"
#include "sharing/shared_card_file.h"
#include "sharing/side_file.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: vellix FILE\n"
    "Shows the cards of the card file FILE one at a time as a form, to page\n"
    "through, edit, add and delete them; saves them when asked to on leaving.\n"
    "Needs a terminal of at least 80 columns by 25 rows.\n"
    "A file named like an option is given as ./--help.\n"
    "\n"
    "  -h, --help  this text\n"
    "  --version   the program's version\n"
    "\n"
    "Manual pages: man vellix (keys, messages), man 5 vellix (the card file).\n";

// The form and the cards live to the end of the process; they are never
// destroyed one by one. Nothing reads these pointers: they are volatile so
// that the stores stay, and a leak checker still finds the objects reachable
// at the exit.
vellix::Form* volatile g_form = nullptr;
vellix::CardList* volatile g_cards = nullptr;

// What a hang-up keeps: the cards as the session has changed them.
struct Session {
  const vellix::SharedCardFile* shared = nullptr;
  const vellix::Form* form = nullptr;
  const vellix::CardList* cards = nullptr;
  bool unsaved_work = false;
};

// Never over the card file: the user has not agreed to that. Nobody is left
// to read a failure; the next start finds only what was written.
void KeepUnsavedCards(void* context) {
  const Session& session = *static_cast<const Session*>(context);
  if (!session.unsaved_work) return;
  vellix::SaveOutcome outcome;
  vellix::SaveSideFile(session.shared->Name(), vellix::kUnsavedTag, std::time(nullptr),
                       *session.form, *session.cards, outcome, session.shared->Loaded());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vellix;
  PrepareProcess();
  if (const auto answered = AnswerProgramOption(argc, argv, "vellix", kUsage)) return *answered;
  TerminalDevice device;
  Console console(device);
  ConsoleInstallation installation(console);

  if (argc != 2) {
    WriteText("Usage: VELLIX filename");
    WriteLine();
    return 1;
  }
  const std::string file_name = argv[1];
  // Held to the end, and moved along with the name, so that vellixtool does
  // not write the file meanwhile.
  SharedCardFile shared(file_name);
  CardFile file = LoadCardFile(shared);
  FollowTheName(shared);
  Form& form = *file.form.release();
  CardList& cards = *file.cards.release();
  g_form = &form;
  g_cards = &cards;
  const std::vector<std::string> kept_earlier = FindUnsavedCards(file_name);
  static Session session;
  session = {&shared, &form, &cards, false};
  console.SetHangUpAction(&KeepUnsavedCards, &session);
  // After a Y to overwriting, the save guards what the user agreed to
  // overwrite, not what was loaded.
  ClosingCheck check;
  check.file_changed = [&] { return shared.Changed(); };
  const bool save = BrowseCards(form, cards, DisplayName(file_name), &session.unsaved_work, &check);
  // A save's message belongs on the user's own screen, as a load's does.
  console.ReleaseScreen();
  const std::string kept_both =
      save ? SaveCardFile(shared, form, cards, check.keep_both, session.unsaved_work)
           : std::string();
  console.SetHangUpAction(nullptr, nullptr);
  TellOfEarlierSave(shared);
  TellOfKeptBoth(file_name, kept_both);
  for (const std::string& kept : kept_earlier) std::fputs(UnsavedCardsLine(kept).c_str(), stderr);
  // A signal that came during the save ends the program now, by itself.
  console.EndHeldTermination();
  return 0;
}
