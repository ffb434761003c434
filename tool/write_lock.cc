#include "tool/write_lock.h"

#include "cards/card_file_lock.h"
#include "tool/commands.h"

namespace vellix::tool {

void LockForWriting(const std::string& file_name) {
  long holder = 0;
  if (TryExclusiveLock(file_name, holder) != LockOutcome::kBusy) return;
  const std::string process = holder > 0 ? " (process " + std::to_string(holder) + ")" : "";
  throw CommandError(file_name + " is open in vellix" + process + "; close it first");
}

}  // namespace vellix::tool
