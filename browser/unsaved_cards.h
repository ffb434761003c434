// The cards that a browser keeps when a hang-up or SIGTERM ends it before
// they were saved, and how the next browser on the card file finds them.
#pragma once

#include <string>
#include <vector>

#include "cards/side_file.h"

namespace vellix {

// The files kept so for `card_file` (FindSideFiles with kUnsavedTag:
// "cards.crd" gives "cards-unsaved-20261225-013000.crd"), newer than the
// card file, oldest first.
std::vector<std::string> FindUnsavedCards(const std::string& card_file);

// "vellix: the cards of a session that ended without saving are in NAME",
// the name with control codes as "?", so that it stays one line.
std::string UnsavedCardsLine(const std::string& kept_file);

}  // namespace vellix
