/*
 * Loads a card file into a fresh object and returns it only when the read reported no failure.
 */
#include "tool/card_source.h"

#include "tool/commands.h"

namespace vellix::tool {

CardFile OpenCardFile(const std::string& name, CardFileAccess access) {
  CardFile file;
  const FileOutcome outcome = ReadCardFile(name, file, access, kWholeFileBuffer);
  if (!outcome.empty()) throw CommandError(std::string(outcome) + ": " + name);
  return file;
}

}  // namespace vellix::tool
