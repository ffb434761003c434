// vellix FILE: the card browser.
#include <string>

#include "browser/browse_cards.h"
#include "browser/card_file.h"
#include "browser/file_lock.h"
#include "console/console.h"
#include "console/terminal_device.h"

namespace {

// The form and the cards live to the end of the process; they are never
// destroyed one by one.
vellix::Form* g_form = nullptr;
vellix::CardList* g_cards = nullptr;

}  // namespace

int main(int argc, char** argv) {
  using namespace vellix;
  TerminalDevice device;
  Console console(device);
  ConsoleInstallation installation(console);

  if (argc != 2) {
    WriteText("Usage: VELLIX filename");
    WriteLine();
    return 1;
  }
  const std::string file_name = argv[1];
  // Held to the end, so that vellixtool does not write the file meanwhile.
  HoldSharedLock(file_name);
  CardFile file = LoadCardFile(file_name);
  g_form = file.form.release();
  g_cards = file.cards.release();
  const bool save = BrowseCards(*g_form, *g_cards, DisplayName(file_name));
  // A save's message belongs on the user's own screen, as a load's does.
  console.ReleaseScreen();
  if (save) SaveCardFile(file_name, *g_form, *g_cards);
  return 0;
}
