// The signals the terminal device handles, from the first device made until
// it is destroyed: Ctrl-C, termination, hang-up and resize, each noticed at
// the device's next wait or output through a pipe that wakes the wait.
#pragma once

namespace vellix::terminal_signals {

// Makes the wake pipe (once), forgets signals that came before and installs
// the handlers.
void Install();
// Puts back the handlers that were there before Install.
void Restore();

}  // namespace vellix::terminal_signals
