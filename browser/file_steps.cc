#include "browser/file_steps.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "browser/unsaved_cards.h"
#include "cards/side_file.h"
#include "codepage/cp437.h"
#include "console/console.h"
#include "console/side_watch.h"
#include "files/error_line.h"
#include "files/file_locks.h"
#include "files/file_replacement.h"
#include "files/system_calls.h"

namespace vellix {
namespace {

std::string g_file_name;
std::string g_earlier_copy;
std::string g_unsaved_kept;

std::string KeepBoth(const std::string& file_name, const Form& form, const CardList& cards,
                     const FileIdentity& loaded) {
  const std::time_t now = std::time(nullptr);
  SaveOutcome outcome;
  const std::string saved = SaveSideFile(file_name, kMineTag, now, form, cards, outcome, loaded);
  if (saved.empty()) {
    FatalFileError(outcome.message, SideFileName(file_name, kMineTag, now, 1), outcome.kept_copy);
  }
  return saved;
}

// How long a save may wait for another program's lock. A test shortens it
// by VELLIX_TEST_SAVE_WAIT_MS.
std::chrono::milliseconds SaveWaitLimit() {
  constexpr std::chrono::milliseconds kLimit = std::chrono::seconds(30);
  const char* text = std::getenv("VELLIX_TEST_SAVE_WAIT_MS");
  if (text == nullptr || *text == '\0') return kLimit;
  char* end = nullptr;
  const long milliseconds = std::strtol(text, &end, 10);
  if (*end != '\0' || milliseconds < 0 || milliseconds > kLimit.count()) return kLimit;
  return std::chrono::milliseconds(milliseconds);
}

struct Follower {
  int fd = -1;
  SharedCardFileLock* lock = nullptr;
};
Follower g_follower;

void NameChanged(void* context) {
  auto& follower = *static_cast<Follower*>(context);
  // The events only say that something happened in the folder; the lock
  // itself looks at what the name leads to now.
  alignas(inotify_event) char events[4096];
  while (system_calls::Calls().read(follower.fd, events, sizeof events) > 0) {
  }
  (void)follower.lock->Follow();
}

}  // namespace

void FollowTheName(SharedCardFileLock& lock, const std::string& file_name) {
  char resolved[PATH_MAX];
  if (system_calls::Calls().resolve(file_name.c_str(), resolved) != 0) return;
  // realpath gives an absolute name: it has a slash, the root's being the first.
  const std::string_view path = resolved;
  const std::size_t slash = path.rfind('/');
  const std::string folder(slash == 0 ? path.substr(0, 1) : path.substr(0, slash));
  const int fd = system_calls::Calls().watch(folder.c_str());
  if (fd < 0) return;
  g_follower = {fd, &lock};
  WatchBesideKeys(fd, NameChanged, &g_follower);
}

std::string DisplayName(const std::string& file_name) {
  std::string shown = cp437::FromUtf8(file_name);
  // The console rings, steps back and moves to another row at these codes;
  // in a name they are only characters, and a file line or a message must
  // stay where it is written.
  for (char& c : shown) {
    if (c == 7 || c == 8 || c == 10 || c == 13) c = '?';
  }
  return shown;
}

[[noreturn]] void FatalFileError(std::string_view message, const std::string& file_name,
                                 const std::string& kept_copy) {
  WriteText(SaveFailureLine({message, kept_copy}, file_name, DisplayName));
  WriteLine();
  TheConsole().ReleaseScreen();
  TellOfEarlierSave();
  if (!g_unsaved_kept.empty()) {
    // The line ends with its own line end.
    std::string line = UnsavedCardsLine(g_unsaved_kept);
    line.pop_back();
    WriteErrorLine(line);
  }
  std::exit(1);
}

void TellOfEarlierSave() {
  if (g_earlier_copy.empty()) return;
  WriteErrorLine("vellix: an earlier save of " + LineSafe(g_file_name) +
                 " did not finish; the cards as they were before it are in " +
                 LineSafe(g_earlier_copy));
  g_earlier_copy.clear();
}

CardFile LoadCardFile(const std::string& file_name) {
  g_file_name = file_name;
  g_earlier_copy = FindKeptCopy(file_name);
  CardFile file;
  const FileOutcome outcome = ReadCardFile(file_name, file);
  if (!outcome.empty()) FatalFileError(outcome, file_name);
  return file;
}

bool CardFileChanged(const std::string& file_name, const FileIdentity& loaded, FileIdentity& seen) {
  int fd;
  do {
    fd = system_calls::Calls().open(file_name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                                    0);
  } while (fd < 0 && errno == EINTR);
  const bool same = StillTheSame(loaded, fd);
  seen = IdentityOf(fd, true);
  if (fd < 0) {
    seen.known = true;
    seen.absent = true;
  }
  // Whatever stands at the name now, a file made for these cards is as
  // private as the one they were loaded from.
  seen.mode = loaded.mode;
  if (fd >= 0) system_calls::Calls().close(fd);
  return !same;
}

std::string SaveCardFile(const std::string& file_name, const Form& form, const CardList& cards,
                         const FileIdentity& loaded, bool keep_both, bool changed) {
  // Another's lock may keep the save waiting, but never past the limit, and
  // a termination signal ends the wait at once: the cards then go to the
  // -unsaved- file.
  file_locks::WaitRules rules = file_locks::CurrentWaitRules();
  rules.deadline = std::chrono::steady_clock::now() + SaveWaitLimit();
  rules.signals_end_wait = true;
  file_locks::SetWaitRules(rules);
  if (keep_both) return KeepBoth(file_name, form, cards, loaded);
  const SaveOutcome outcome = WriteCardFile(file_name, form, cards, loaded);
  // A change that only the check right before writing found: there was no
  // question left to ask, and N loses nothing.
  if (outcome.changed) return KeepBoth(file_name, form, cards, loaded);
  if (!outcome.message.empty()) {
    // The user asked for these cards to be kept; a full disk under the card
    // file must not be where the session's work ends.
    if (changed) {
      SaveOutcome kept;
      g_unsaved_kept =
          SaveSideFile(file_name, kUnsavedTag, std::time(nullptr), form, cards, kept, loaded);
    }
    FatalFileError(outcome.message, file_name, outcome.kept_copy);
  }
  return {};
}

void TellOfKeptBoth(const std::string& file_name, const std::string& kept) {
  if (kept.empty()) return;
  WriteErrorLine("vellix: " + LineSafe(file_name) +
                 " was changed by another program; your cards are in " + LineSafe(kept));
}

}  // namespace vellix
