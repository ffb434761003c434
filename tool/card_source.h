// Opening the card file that a command reads: the shared loading, with
// its checks and messages, and nothing written.
#pragma once

#include <string>

#include "cards/card_file.h"

namespace vellix::tool {

// Loads the card file, or throws CommandError with the browser's message
// and the name as given ("File format error: cards.crd"). kForUpdate opens
// it as the browser does (for the commands that write it, and for check,
// which tells whether the browser would open it); kToRead lets the reading
// commands read a file that the user may read but not write.
// A writing command opens it through LockedCardFile (tool/write_lock.h).
CardFile OpenCardFile(const std::string& name, CardFileAccess access);

// Calls `visit(record)` for every card in the file's order: the card that
// was current when the file was written first.
template <typename Visit>
void ForEachCard(const CardList& cards, Visit&& visit) {
  const CardNode* node = cards.Current;
  for (int16_t i = 0; i < cards.Count; ++i, node = node->Next) visit(node->Record);
}

}  // namespace vellix::tool
