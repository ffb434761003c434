// Cards that cannot go to their card file without overwriting what another
// program put there, or that must be kept when the program is ended before
// it could ask: a new file beside the card file, never over another file.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "cards/card_file.h"

namespace vellix {

// The name STEM "-" TAG "-" YYYYMMDD-HHMMSS (local time of `when`), then
// "-N" for n > 1, then EXT, beside `card_file`: "dir/cards.crd" with tag
// "mine" gives "dir/cards-mine-20261225-013000.crd". EXT is the base name
// from its last dot on (none for a name without one, or with a leading dot
// only).
std::string SideFileName(const std::string& card_file, std::string_view tag, std::time_t when,
                         int n);

// Writes form+cards to a new file named STEM-TAG-YYYYMMDD-HHMMSS[-N]EXT beside `card_file`
// (in $HOME where that folder takes no new file), never over an existing file.
// On success returns the new file's name; on failure returns empty and sets `outcome`.
// The new file gets the card file's permission bits where it has any, so
// that cards kept private stay so.
std::string SaveSideFile(const std::string& card_file, std::string_view tag, std::time_t when,
                         const Form& form, const CardList& cards, SaveOutcome& outcome);

}  // namespace vellix
