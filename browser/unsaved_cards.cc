/*
 * Finds kept files by their names and modification times alone, without reading their contents.
 * FindUnsavedCards splits the card file's name into directory, stem and extension, then has
 * Collect search one or two directories. Collect appends each path that passes IsKeptName and the
 * time test to a vector shared by both searches, which is sorted once at the end. UnsavedCardsLine
 * works separately, turning one path into a line to print.
 */
#include "browser/unsaved_cards.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "streams/system_calls.h"

namespace vellix {
namespace {

struct Kept {
  struct timespec modified;
  std::string name;
};

bool Newer(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// STEM-unsaved-YYYYMMDD-HHMMSS[-N]EXT, as the kept file is named.
bool IsKeptName(std::string_view name, std::string_view stem, std::string_view extension) {
  const std::string_view tag = kUnsavedTag;
  // The 2 stands for the two dashes around the tag. This test keeps every index and substr down to
  // the extension check within the name.
  if (name.size() < stem.size() + tag.size() + 2 + extension.size()) return false;
  if (name.substr(0, stem.size()) != stem || name[stem.size()] != '-') return false;
  name.remove_prefix(stem.size() + 1);
  if (name.substr(0, tag.size()) != tag || name[tag.size()] != '-') return false;
  name.remove_prefix(tag.size() + 1);
  if (name.substr(name.size() - extension.size()) != extension) return false;
  name.remove_suffix(extension.size());
  // 20261225-013000, then perhaps -2, -3, ...
  if (name.size() < 15 || !AllDigits(name.substr(0, 8)) || name[8] != '-' ||
      !AllDigits(name.substr(9, 6)))
    return false;
  // After the 15 characters of date and time, an empty rest or "-2" passes; a lone "-" fails, as
  // AllDigits refuses empty text.
  name.remove_prefix(15);
  return name.empty() || (name[0] == '-' && AllDigits(name.substr(1)));
}

void Collect(const std::string& directory, std::string_view stem, std::string_view extension,
             const struct timespec& card_modified, std::vector<Kept>& found) {
  const system_calls::Table& calls = system_calls::Calls();
  std::vector<std::string> names;
  // The directory is empty or ends in a slash, so names can be appended directly; only the listing
  // needs "." for the empty one.
  if (calls.list(directory.empty() ? "." : directory.c_str(), names) != 0) return;
  for (const std::string& name : names) {
    if (!IsKeptName(name, stem, extension)) continue;
    std::string path = directory + name;
    struct stat info {};
    if (calls.stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (Newer(info.st_mtim, card_modified)) found.push_back({info.st_mtim, std::move(path)});
  }
}

// Compares device and inode because one directory can be spelled in several ways. Without this, a
// card file in $HOME would have its kept files listed twice. A failed stat counts as different.
bool SameDirectory(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  const system_calls::Table& calls = system_calls::Calls();
  return calls.stat(a.empty() ? "." : a.c_str(), &first) == 0 &&
         calls.stat(b.empty() ? "." : b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

std::vector<std::string> FindUnsavedCards(const std::string& card_file) {
  struct stat card {};
  if (system_calls::Calls().stat(card_file.c_str(), &card) != 0) return {};
  const std::size_t slash = card_file.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : card_file.substr(0, slash + 1);
  std::string_view base = card_file;
  base.remove_prefix(directory.size());
  if (base.empty()) base = "cards";
  std::size_t dot = base.rfind('.');
  // "cards.crd" gives "cards" and ".crd"; a name with no dot, or only a leading one, is all stem.
  if (dot == std::string_view::npos || dot == 0) dot = base.size();
  const std::string_view stem = base.substr(0, dot);
  const std::string_view extension = base.substr(dot);

  std::vector<Kept> found;
  Collect(directory, stem, extension, card.st_mtim, found);
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home == '/') {
    std::string home_directory = home;
    if (home_directory.back() != '/') home_directory += '/';
    if (!SameDirectory(directory, home_directory))
      Collect(home_directory, stem, extension, card.st_mtim, found);
  }
  std::sort(found.begin(), found.end(), [](const Kept& a, const Kept& b) {
    // Equal times fall back to the name, so the order does not depend on the directory listing.
    if (Newer(b.modified, a.modified)) return true;
    if (Newer(a.modified, b.modified)) return false;
    return a.name < b.name;
  });
  std::vector<std::string> names;
  names.reserve(found.size());
  for (Kept& kept : found) names.push_back(std::move(kept.name));
  return names;
}

std::string UnsavedCardsLine(const std::string& kept_file) {
  std::string line = "vellix: the cards of a session that ended without saving are in ";
  for (const char c : kept_file) {
    const auto code = static_cast<unsigned char>(c);
    // Compared as unsigned, since bytes of UTF-8 names from 0x80 up could be negative as char and
    // become "?".
    line.push_back(code < 0x20 || code == 0x7F ? '?' : c);
  }
  return line.append("\n");
}

}  // namespace vellix
