// vellixgen: makes a new, empty card file from a console dialogue.
#include "console/console.h"
#include "console/terminal_device.h"
#include "generator/dialogue.h"
#include "runtime/process_start.h"
#include "runtime/program_options.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: vellixgen\n"
    "Makes a new card file with a form of text fields and no cards, from\n"
    "answers typed or piped in, one answer per line: the file name; the form's\n"
    "window x1, y1, x2, y2; then x, y, title and length of each field, until a\n"
    "field whose x and y are both 0, which is the last. Takes no argument.\n"
    "\n"
    "  -h, --help  this text\n"
    "  --version   the program's version\n"
    "\n"
    "Manual page: man vellixgen.\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace vellix;
  PrepareProcess();
  // A value here is the exit code, returned before any console object is built; an empty result
  // lets the dialogue start.
  if (const auto answered = AnswerProgramOption(argc, argv, "vellixgen", kUsage)) return *answered;
  TerminalDevice device;
  Console console(device);
  // RunGenerator gets no console argument and works through free functions such as ReadLine and
  // TheConsole, so the installation must stand before that call. Locals die in reverse order:
  // installation, then console, then device.
  ConsoleInstallation installation(console);
  return RunGenerator();
}
