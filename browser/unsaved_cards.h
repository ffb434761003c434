// The cards that a browser keeps when a hang-up or SIGTERM ends it before
// they were saved, and how the next browser on the card file finds them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vellix {

// The tag of the kept file's name: "cards.crd" gives
// "cards-unsaved-20261225-013000.crd".
inline constexpr std::string_view kUnsavedTag = "unsaved";

// The files kept so for `card_file`, beside it or in $HOME, that are newer
// than the card file, oldest first; none when the card file cannot be
// looked at. The names are as the card file's is given (a directory part
// kept) or start with $HOME.
std::vector<std::string> FindUnsavedCards(const std::string& card_file);

// "vellix: the cards of a session that ended without saving are in NAME",
// the name with control codes as "?", so that it stays one line.
std::string UnsavedCardsLine(const std::string& kept_file);

}  // namespace vellix
