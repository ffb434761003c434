// Built only by the test runtime_is_below_the_console, which expects the
// second include to fail: the run-time services are used by the console and
// the programs, and see none of them.
#include "console/console.h"
#include "runtime/runtime_stop.h"
