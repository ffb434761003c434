// vellixgen: makes a new, empty card file from a console dialogue.
#include "console/console.h"
#include "console/process_start.h"
#include "console/terminal_device.h"
#include "generator/dialogue.h"

int main() {
  using namespace vellix;
  PrepareProcess();
  TerminalDevice device;
  Console console(device);
  ConsoleInstallation installation(console);
  return RunGenerator();
}
