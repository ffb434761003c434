// Built only by the test formats_are_below_the_tool, which expects the
// second include to fail: the formats library is used by the tool's
// commands and sees none of them.
#include "formats/card_writers.h"
#include "tool/commands.h"
