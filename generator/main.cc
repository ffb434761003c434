// vellixgen: makes a new, empty card file from a console dialogue.
#include "console/console.h"
#include "console/terminal_device.h"
#include "generator/dialogue.h"

int main() {
  using namespace vellix;
  TerminalDevice device;
  Console console(device);
  ConsoleInstallation installation(console);
  return RunGenerator();
}
