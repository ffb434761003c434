// One line on standard error, written whole past signals, for the messages
// that a program writes beside its screen or its output.
#pragma once

#include <string>

namespace vellix {

// Writes `line` and a line end on standard error, as much of it as the
// descriptor takes.
void WriteErrorLine(const std::string& line);

// A name for such a line, on one line whatever it holds: control
// characters become "?".
std::string LineSafe(std::string name);

}  // namespace vellix
