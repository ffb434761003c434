#include "browser/file_steps.h"

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "codepage/cp437.h"
#include "console/console.h"
#include "console/side_watch.h"
#include "files/error_line.h"
#include "files/file_locks.h"
#include "sharing/side_file.h"

namespace vellix {
namespace {

std::string KeepBoth(SharedCardFile& shared, const Form& form, const CardList& cards) {
  const std::string& file_name = shared.Name();
  const std::time_t now = std::time(nullptr);
  SaveOutcome outcome;
  const std::string saved =
      SaveSideFile(file_name, kMineTag, now, form, cards, outcome, shared.Expected());
  if (saved.empty()) {
    FatalFileError(shared, outcome.message, SideFileName(file_name, kMineTag, now, 1),
                   outcome.kept_copy);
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

void NameChanged(void* context) {
  static_cast<SharedCardFile*>(context)->NameMayHaveMoved();
}

}  // namespace

void FollowTheName(SharedCardFile& shared) {
  const int fd = shared.FollowTheName();
  if (fd < 0) return;
  WatchBesideKeys(fd, NameChanged, &shared);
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

std::string UnsavedCardsLine(const std::string& kept_file) {
  std::string line = "vellix: the cards of a session that ended without saving are in ";
  for (const char c : kept_file) {
    const auto code = static_cast<unsigned char>(c);
    line.push_back(code < 0x20 || code == 0x7F ? '?' : c);
  }
  return line.append("\n");
}

[[noreturn]] void FatalFileError(SharedCardFile& shared, std::string_view message,
                                 const std::string& file_name, const std::string& kept_copy) {
  WriteText(SaveFailureLine({message, kept_copy}, file_name, DisplayName));
  WriteLine();
  TheConsole().ReleaseScreen();
  TellOfEarlierSave(shared);
  if (!shared.UnsavedKept().empty()) {
    // The line ends with its own line end.
    std::string line = UnsavedCardsLine(shared.UnsavedKept());
    line.pop_back();
    WriteErrorLine(line);
  }
  std::exit(1);
}

void TellOfEarlierSave(SharedCardFile& shared) {
  const std::string copy = shared.TakeEarlierCopy();
  if (copy.empty()) return;
  WriteErrorLine("vellix: an earlier save of " + LineSafe(shared.Name()) +
                 " did not finish; the cards as they were before it are in " + LineSafe(copy));
}

CardFile LoadCardFile(SharedCardFile& shared) {
  CardFile file;
  const FileOutcome outcome = shared.Load(file);
  if (!outcome.empty()) FatalFileError(shared, outcome, shared.Name());
  return file;
}

std::string SaveCardFile(SharedCardFile& shared, const Form& form, const CardList& cards,
                         bool keep_both, bool changed) {
  const std::string& file_name = shared.Name();
  // Another's lock may keep the save waiting, but never past the limit, and
  // a termination signal ends the wait at once: the cards then go to the
  // -unsaved- file.
  file_locks::WaitRules rules = file_locks::CurrentWaitRules();
  rules.deadline = std::chrono::steady_clock::now() + SaveWaitLimit();
  rules.signals_end_wait = true;
  file_locks::SetWaitRules(rules);
  if (keep_both) return KeepBoth(shared, form, cards);
  const SaveOutcome outcome = WriteCardFile(file_name, form, cards, shared.Expected());
  // A change that only the check right before writing found: there was no
  // question left to ask, and N loses nothing.
  if (outcome.changed) return KeepBoth(shared, form, cards);
  if (!outcome.message.empty()) {
    // The user asked for these cards to be kept; a full disk under the card
    // file must not be where the session's work ends.
    if (changed) {
      SaveOutcome kept;
      shared.KeptUnsavedIn(SaveSideFile(file_name, kUnsavedTag, std::time(nullptr), form, cards,
                                        kept, shared.Expected()));
    }
    FatalFileError(shared, outcome.message, file_name, outcome.kept_copy);
  }
  return {};
}

void TellOfKeptBoth(const std::string& file_name, const std::string& kept) {
  if (kept.empty()) return;
  WriteErrorLine("vellix: " + LineSafe(file_name) +
                 " was changed by another program; your cards are in " + LineSafe(kept));
}

}  // namespace vellix
