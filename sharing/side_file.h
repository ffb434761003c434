// Cards that cannot go to their card file without overwriting what another
// program put there, or that must be kept when the program is ended before
// it could ask: a new file beside the card file, never over another file.
// The one place that makes the names of these files and reads them back.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "cards/card_file.h"

namespace vellix {

// The tags of the side files' names: the cards of a browser whose user
// kept both at "Card file changed by another program. Overwrite it (Y/N)?",
// and those that a hang-up or SIGTERM kept.
inline constexpr std::string_view kMineTag = "mine";
inline constexpr std::string_view kUnsavedTag = "unsaved";

// The name STEM "-" TAG "-" YYYYMMDD-HHMMSS (local time of `when`), then
// "-N" for n > 1, then EXT, beside `card_file`: "dir/cards.crd" with tag
// "mine" gives "dir/cards-mine-20261225-013000.crd". EXT is the base name
// from its last dot on (none for a name without one, or with a leading dot
// only, or one too long to leave room for the rest). STEM is shortened at
// a character boundary so that the name fits in 255 bytes.
std::string SideFileName(const std::string& card_file, std::string_view tag, std::time_t when,
                         int n);

// Writes form+cards to a new file named as SideFileName gives beside
// `card_file` (in $HOME where that folder takes no new file), never over an
// existing file, also not one that took the name after it was chosen.
// On success returns the new file's name; on failure returns empty and sets
// `outcome`. The new file gets MadeAgainMode(loaded), or, with nothing
// loaded, the card file's permission bits and the owner's write bit, so that
// cards kept private stay so.
std::string SaveSideFile(const std::string& card_file, std::string_view tag, std::time_t when,
                         const Form& form, const CardList& cards, SaveOutcome& outcome,
                         const FileIdentity& loaded = {});

// The side files of `card_file` with `tag`, beside it or in $HOME, that are
// newer than the card file, oldest first; none when the card file cannot be
// looked at. The names are as the card file's is given (a directory part
// kept) or start with $HOME.
std::vector<std::string> FindSideFiles(const std::string& card_file, std::string_view tag);

// The cards that a browser kept when a hang-up or SIGTERM ended it before
// they were saved, for the next browser on the card file to name:
// FindSideFiles with kUnsavedTag ("cards.crd" gives
// "cards-unsaved-20261225-013000.crd").
std::vector<std::string> FindUnsavedCards(const std::string& card_file);

}  // namespace vellix
