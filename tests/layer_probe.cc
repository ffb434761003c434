// Built only by the test layers_are_kept, which expects the second include
// to fail: a library of the cards sees its own folder and the lower layers,
// never the browser above it.
#include "browser/browse_cards.h"
#include "cards/card_file.h"
