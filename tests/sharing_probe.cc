// Built only by the test cards_are_below_sharing, which expects the second
// include to fail: the cards' own loading and saving know nothing of the
// programs that share the file.
#include "cards/card_file.h"
#include "sharing/side_file.h"
