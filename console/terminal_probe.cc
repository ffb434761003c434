#include "console/terminal_probe.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace vellix {

TerminalDescription DescribeTerminal(const char* term) {
  TerminalDescription description;
  if (term == nullptr || *term == '\0') return description;
  TERMINAL* previous = cur_term;
  int error = 0;
  if (setupterm(term, STDOUT_FILENO, &error) != OK) return description;
  description.known = true;
  description.colours = tigetnum("colors");
  description.colour_pairs = tigetnum("pairs");
  const char* cup = tigetstr("cup");
  description.addressable = cup != nullptr && cup != reinterpret_cast<const char*>(-1);
  del_curterm(cur_term);
  set_curterm(previous);
  return description;
}

}  // namespace vellix
