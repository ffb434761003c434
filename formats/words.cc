/*
 * Puts a count before its noun; without a given plural, "s" is appended, so "entry" needs
 * "entries" passed.
 */
#include "formats/words.h"

namespace vellix::formats {

std::string Counted(std::size_t count, std::string_view noun, std::string_view plural) {
  std::string text = std::to_string(count);
  text.push_back(' ');
  if (count == 1) return text.append(noun);
  if (!plural.empty()) return text.append(plural);
  return text.append(noun).append("s");
}

}  // namespace vellix::formats
