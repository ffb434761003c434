/*
 * Opens card files for the commands and keeps the name and identity of the last one read, so that
 * a later save can check that it still writes to that same file.
 */
#include "tool/card_source.h"

#include "tool/card_save.h"
#include "tool/commands.h"
#include "tool/write_lock.h"

namespace vellix::tool {
namespace {

std::string g_loaded_name;
FileIdentity g_loaded;

}  // namespace

CardFile OpenCardFile(const std::string& name, CardFileAccess access) {
  CardFile file;
  const FileOutcome outcome = ReadCardFile(name, file, access);
  if (!outcome.empty()) throw CommandError(std::string(outcome) + ": " + name);
  const FileIdentity& locked = LockedFile();
  if (access == CardFileAccess::kForUpdate && locked.known &&
      (file.identity.device != locked.device || file.identity.inode != locked.inode)) {
    ThrowMoved(name);
  }
  // Reached only when the checks above pass; a refused file leaves the earlier name and identity
  // in place.
  g_loaded_name = name;
  g_loaded = file.identity;
  return file;
}

const FileIdentity& LoadedFile(const std::string& name) {
  static const FileIdentity kNone;
  return name == g_loaded_name ? g_loaded : kNone;
}

}  // namespace vellix::tool
