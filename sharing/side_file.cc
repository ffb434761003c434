/*
 * Makes and finds the files that keep cards beside their card file. Saving builds a name from the
 * card file's name, a tag and a time, and counts a number up until a name is free; it turns to
 * $HOME only when the first directory refuses new files. Finding lists the same two directories,
 * and accepts a name only if building it again from its own stamp and number gives the identical
 * name. Both ways therefore depend on SideBase, and a change to it also changes which existing
 * files are recognised.
 */
#include "sharing/side_file.h"

#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "files/system_calls.h"

namespace vellix {
namespace {

// Enough for every name that a person could have left in one second; past
// it something other than taken names is wrong.
constexpr int kMaxSuffix = 1000;
// YYYYMMDD-HHMMSS
constexpr std::size_t kStampLength = 15;

std::string Stamp(std::time_t when) {
  std::tm local{};
  // A time that cannot be converted still gives a stamp of the right shape: the zeroed fields
  // print as 19000100-000000, which IsSideName accepts.
  if (::localtime_r(&when, &local) == nullptr) local = std::tm{};
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return stamp;
}

// The base name of the side file: what both the maker and the finder build,
// so that the finder recognises exactly the names that are made.
std::string SideBase(std::string_view base, std::string_view tag, std::string_view stamp, int n) {
  std::string suffix = std::string("-").append(tag).append("-").append(stamp);
  if (n > 1) suffix.append("-").append(std::to_string(n));
  std::size_t dot = base.rfind('.');
  // A leading dot starts a hidden name, not an extension: ".cards" is all stem.
  if (dot == std::string_view::npos || dot == 0) dot = base.size();
  std::string_view stem = base.substr(0, dot);
  std::string_view extension = base.substr(dot);
  // An extension that would leave no byte for the stem is treated as part of the stem, so it can
  // be shortened too.
  if (extension.size() + suffix.size() >= NAME_MAX) {
    stem = base;
    extension = {};
  }
  // For "cards.crd" with the tag "mine" the suffix takes 21 bytes and the extension 4, so 230 of
  // the 255 are left for the stem. The test keeps the unsigned subtraction from wrapping when a
  // tag alone fills the name.
  const std::size_t room =
      NAME_MAX > suffix.size() + extension.size() ? NAME_MAX - suffix.size() - extension.size() : 0;
  return std::string(ShortenedToFit(stem, room)).append(suffix).append(extension);
}

// The directory keeps its slash, so a base name can be appended directly: "dir/cards.crd" splits
// into "dir/" and "cards.crd". A plain name gives an empty directory, which must become "." before
// a system call.
void Split(const std::string& card_file, std::string& directory, std::string& base) {
  const auto slash = card_file.rfind('/');
  directory = slash == std::string::npos ? "" : card_file.substr(0, slash + 1);
  base = slash == std::string::npos ? card_file : card_file.substr(slash + 1);
  if (base.empty()) base = "cards";
}

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether `name` is a side file of the card file `base` with `tag`: the
// stamp and the number read from it, the name made again from them is it.
bool IsSideName(std::string_view name, std::string_view base, std::string_view tag) {
  const std::string marker = std::string("-").append(tag).append("-");
  // The card file's own name may contain the marker, so a place that does not fit only moves the
  // search on to the next one.
  for (std::size_t at = name.find(marker); at != std::string_view::npos;
       at = name.find(marker, at + 1)) {
    const std::string_view stamp = name.substr(at + marker.size()).substr(0, kStampLength);
    if (stamp.size() != kStampLength || !AllDigits(stamp.substr(0, 8)) || stamp[8] != '-' ||
        !AllDigits(stamp.substr(9)))
      continue;
    // Comparing whole names also covers a shortened stem, since SideBase shortens it the same way
    // here as when the file was made.
    if (name == SideBase(base, tag, stamp, 1)) return true;
    std::string_view after = name.substr(at + marker.size() + kStampLength);
    if (after.size() < 2 || after[0] != '-') continue;
    after.remove_prefix(1);
    // Four digits are enough for kMaxSuffix, and the limit keeps std::stoi from overflowing on a
    // long run of digits.
    const std::size_t digits = std::min<std::size_t>(
        static_cast<std::size_t>(
            std::find_if(after.begin(), after.end(), [](char c) { return c < '0' || c > '9'; }) -
            after.begin()),
        4);
    if (digits == 0) continue;
    const int n = std::stoi(std::string(after.substr(0, digits)));
    // Rebuilding rejects other spellings of a number: "-02" reads as 2, but the name made from 2
    // ends in "-2".
    if (n > 1 && name == SideBase(base, tag, stamp, n)) return true;
  }
  return false;
}

// Tries the names of `directory` in turn; `refused` tells that the
// directory itself takes no new file.
std::string SaveIn(const std::string& directory, const std::string& base, std::string_view tag,
                   std::time_t when, unsigned mode, const Form& form, const CardList& cards,
                   SaveOutcome& outcome, bool& refused) {
  refused = false;
  const std::string stamp = Stamp(when);
  for (int n = 1; n <= kMaxSuffix; ++n) {
    const std::string name = directory + SideBase(base, tag, stamp, n);
    struct stat taken {};
    // A name seen taken costs no writing; one taken meanwhile is still
    // found by the exclusive placing.
    if (system_calls::Calls().lstat(name.c_str(), &taken) == 0) continue;
    FileReplacement replacement(name, FileReplacement::Target::kNewOnly);
    if (mode != 0) replacement.SetNewFileMode(mode);
    if (!replacement.Ready()) {
      refused = replacement.DirectoryRefused();
      outcome = {kCannotCreate, {}};
      return {};
    }
    outcome = WriteCardFile(replacement, form, cards);
    if (outcome.message.empty()) return name;
    // A folder whose disk is full takes no new file either: $HOME may be
    // on another one.
    refused = !outcome.name_taken;
    // A name taken in the meantime leaves refused false and the loop tries the next number; other
    // write failures end it and send the caller to $HOME.
    if (refused) return {};
  }
  // With all numbers taken, refused is still false, so SaveSideFile reports the failure without
  // trying $HOME.
  outcome = {kCannotCreate, {}};
  return {};
}

std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  // A relative $HOME would depend on the current directory, so it counts as none.
  if (home == nullptr || *home != '/') return {};
  std::string directory = home;
  if (directory.back() != '/') directory += '/';
  return directory;
}

struct Found {
  struct timespec modified;
  std::string name;
};

bool Newer(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

void Collect(const std::string& directory, std::string_view base, std::string_view tag,
             const struct timespec& card_modified, std::vector<Found>& found) {
  const system_calls::Table& calls = system_calls::Calls();
  std::vector<std::string> names;
  // Only the listing uses "."; the paths below are joined to the empty directory, so they carry no
  // "./" in front.
  if (calls.list(directory.empty() ? "." : directory.c_str(), names) != 0) return;
  for (const std::string& name : names) {
    if (!IsSideName(name, base, tag)) continue;
    std::string path = directory + name;
    struct stat info {};
    if (calls.stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // An equal time does not count as newer, so a side file stamped in the same instant as the
    // card file is left out.
    if (Newer(info.st_mtim, card_modified)) found.push_back({info.st_mtim, std::move(path)});
  }
}

// Compares device and inode because one directory can be spelled in several ways, and listing it
// twice would report its files twice. If either cannot be looked at, they count as different.
bool SameDirectory(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  const system_calls::Table& calls = system_calls::Calls();
  return calls.stat(a.empty() ? "." : a.c_str(), &first) == 0 &&
         calls.stat(b.empty() ? "." : b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

std::string SideFileName(const std::string& card_file, std::string_view tag, std::time_t when,
                         int n) {
  std::string directory, base;
  Split(card_file, directory, base);
  return directory + SideBase(base, tag, Stamp(when), n);
}

std::string SaveSideFile(const std::string& card_file, std::string_view tag, std::time_t when,
                         const Form& form, const CardList& cards, SaveOutcome& outcome,
                         const FileIdentity& loaded) {
  std::string directory, base;
  Split(card_file, directory, base);
  unsigned mode = MadeAgainMode(loaded);
  struct stat info {};
  if (mode == 0 && system_calls::Calls().stat(card_file.c_str(), &info) == 0) {
    // Execute bits are dropped and owner write is added: 0440 becomes 0640, and 0755 becomes 0644.
    // If the stat fails, mode stays 0 and SaveIn sets none.
    mode = (info.st_mode & 0666) | 0200;
  }
  bool refused = false;
  std::string saved = SaveIn(directory, base, tag, when, mode, form, cards, outcome, refused);
  if (!saved.empty() || !refused) return saved;
  const std::string home = HomeDirectory();
  if (home.empty()) return {};
  // The second attempt overwrites outcome, so a failure here hides the first directory's error;
  // without a usable $HOME the first error stands.
  return SaveIn(home, base, tag, when, mode, form, cards, outcome, refused);
}

std::vector<std::string> FindSideFiles(const std::string& card_file, std::string_view tag) {
  struct stat card {};
  if (system_calls::Calls().stat(card_file.c_str(), &card) != 0) return {};
  std::string directory, base;
  Split(card_file, directory, base);
  std::vector<Found> found;
  Collect(directory, base, tag, card.st_mtim, found);
  const std::string home = HomeDirectory();
  if (!home.empty() && !SameDirectory(directory, home)) {
    Collect(home, base, tag, card.st_mtim, found);
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    // Equal times fall back to the path, which keeps the order the same from call to call.
    if (Newer(b.modified, a.modified)) return true;
    if (Newer(a.modified, b.modified)) return false;
    return a.name < b.name;
  });
  std::vector<std::string> names;
  names.reserve(found.size());
  for (Found& kept : found) names.push_back(std::move(kept.name));
  return names;
}

std::vector<std::string> FindUnsavedCards(const std::string& card_file) {
  return FindSideFiles(card_file, kUnsavedTag);
}

}  // namespace vellix
