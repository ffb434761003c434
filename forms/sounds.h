// The short tone with which every refused keystroke is answered.
#pragma once

namespace vellix {

// A 500 Hz tone of 25 ms; returns when it has ended.
void Beep();

}  // namespace vellix
