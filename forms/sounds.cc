/*
 * Brackets a delay with tone start and stop, blocking the caller.
 */
#include "forms/sounds.h"

#include "console/console.h"

namespace vellix {

void Beep() {
  StartTone(500);
  Delay(25);
  StopTone();
}

}  // namespace vellix
