/*
 * Looks up terminfo capabilities in two ways. DescribeTerminal loads a named description for the
 * length of one call and then makes the earlier one current again, while EmptyAlternateScreen
 * reads whichever description is current. The latter renders through tputs into the file-level
 * variables below, so two calls must not overlap.
 */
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
  // Given an error pointer, setupterm returns on failure; with a null one it would print a message
  // and exit the program.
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

namespace {

char* g_output = nullptr;
std::size_t g_capacity = 0;
std::size_t g_length = 0;

// tputs takes a plain function without context, so the destination travels in the variables above;
// bytes beyond the capacity are dropped.
int Collect(int c) {
  if (g_length < g_capacity) g_output[g_length++] = static_cast<char>(c);
  return c;
}

bool IsString(const char* capability) {
  return capability != nullptr && capability != reinterpret_cast<const char*>(-1);
}

}  // namespace

std::size_t EmptyAlternateScreen(char* output, std::size_t capacity) {
  if (!IsString(enter_ca_mode) || !IsString(clear_screen)) return 0;
  g_output = output;
  g_capacity = capacity;
  g_length = 0;
  if (IsString(exit_attribute_mode)) tputs(exit_attribute_mode, 1, &Collect);
  tputs(clear_screen, 1, &Collect);
  return g_length;
}

}  // namespace vellix
