#include "cards/side_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace vellix {
namespace {

// Enough for every name that a person could have left in one second; past
// it something other than taken names is wrong.
constexpr int kMaxSuffix = 1000;

std::string SideFileIn(const std::string& directory, const std::string& base, std::string_view tag,
                       std::time_t when, int n) {
  std::size_t dot = base.rfind('.');
  if (dot == std::string::npos || dot == 0) dot = base.size();
  std::tm local{};
  if (::localtime_r(&when, &local) == nullptr) local = std::tm{};
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string name = directory;
  name.append(base, 0, dot).append("-").append(tag).append("-").append(stamp);
  if (n > 1) name.append("-").append(std::to_string(n));
  return name.append(base, dot, std::string::npos);
}

void Split(const std::string& card_file, std::string& directory, std::string& base) {
  const auto slash = card_file.rfind('/');
  directory = slash == std::string::npos ? "" : card_file.substr(0, slash + 1);
  base = slash == std::string::npos ? card_file : card_file.substr(slash + 1);
}

// Tries the names of `directory` in turn; `refused` tells that the
// directory itself takes no new file.
std::string SaveIn(const std::string& directory, const std::string& base, std::string_view tag,
                   std::time_t when, unsigned mode, const Form& form, const CardList& cards,
                   SaveOutcome& outcome, bool& refused) {
  refused = false;
  for (int n = 1; n <= kMaxSuffix; ++n) {
    const std::string name = SideFileIn(directory, base, tag, when, n);
    struct stat taken {};
    // A name seen taken costs no writing; one taken meanwhile is still
    // found by the exclusive placing.
    if (::lstat(name.c_str(), &taken) == 0) continue;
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
    if (refused) return {};
  }
  outcome = {kCannotCreate, {}};
  return {};
}

}  // namespace

std::string SideFileName(const std::string& card_file, std::string_view tag, std::time_t when,
                         int n) {
  std::string directory, base;
  Split(card_file, directory, base);
  return SideFileIn(directory, base, tag, when, n);
}

std::string SaveSideFile(const std::string& card_file, std::string_view tag, std::time_t when,
                         const Form& form, const CardList& cards, SaveOutcome& outcome) {
  std::string directory, base;
  Split(card_file, directory, base);
  if (base.empty()) base = "cards";
  struct stat info {};
  const unsigned mode = ::stat(card_file.c_str(), &info) == 0 ? (info.st_mode & 0666) : 0;
  bool refused = false;
  std::string saved = SaveIn(directory, base, tag, when, mode, form, cards, outcome, refused);
  if (!saved.empty() || !refused) return saved;
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home != '/') return {};
  std::string home_directory = home;
  if (home_directory.back() != '/') home_directory += '/';
  return SaveIn(home_directory, base, tag, when, mode, form, cards, outcome, refused);
}

}  // namespace vellix
