/*
 * Looks up a card file's side files by their tag and builds the notice line naming one.
 */
#include "browser/unsaved_cards.h"

namespace vellix {

std::vector<std::string> FindUnsavedCards(const std::string& card_file) {
  return FindSideFiles(card_file, kUnsavedTag);
}

std::string UnsavedCardsLine(const std::string& kept_file) {
  std::string line = "vellix: the cards of a session that ended without saving are in ";
  for (const char c : kept_file) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, below 0x20, and turn into
    // "?".
    const auto code = static_cast<unsigned char>(c);
    line.push_back(code < 0x20 || code == 0x7F ? '?' : c);
  }
  return line.append("\n");
}

}  // namespace vellix
