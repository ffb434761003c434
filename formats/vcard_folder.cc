/*
 * Keeps cards as a folder of vCard files, one card to a file, and reads such a folder back.
 * Writing runs in two passes: the first settles each card's UID and file name and refuses
 * duplicates, the second makes the texts and puts each file in place by a rename, with one flush
 * of the folder at the end. Reading lists the folder, sorts the names and feeds each .vcf file
 * through a single reader into the card filler. System calls go through the table that
 * system_calls::Calls() gives, and failures are thrown as FormatError, save a few that the helpers
 * take as harmless.
 */
#include "formats/vcard_folder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>

#include "cards/card_file.h"
#include "files/system_calls.h"
#include "formats/card_reader.h"
#include "formats/format_error.h"
#include "formats/text_input.h"
#include "formats/text_lines.h"
#include "formats/value_parse.h"
#include "formats/vcard_writer.h"
#include "formats/words.h"

namespace vellix::formats {
namespace {

// Counts the ".vcf" too, so an escaped UID may take 196 bytes at most; each escaped byte takes
// three of them.
constexpr std::size_t kMostNameBytes = 200;
constexpr std::size_t kUidLength = 45;  // "urn:uuid:" and 36

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Writes all of `bytes`, the calls retried after a signal.
bool WriteAll(int fd, std::string_view bytes) {
  auto& calls = system_calls::Calls();
  while (!bytes.empty()) {
    const ssize_t n = calls.write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure, as the loop would otherwise never end.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string FolderPath(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Bytes outside the kept set become % and two hexadecimal digits: "urn:uuid:1" gives
// "urn%3Auuid%3A1.vcf". A slash is escaped as well, so the name stays within its folder, and so is
// % itself, so two different UIDs never escape to the same name.
std::string VcardFileName(std::string_view uid) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name;
  for (const char c : uid) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
    if (kept) {
      name.push_back(c);
    } else {
      // Where char is signed, a byte from 0x80 up is negative, and its shift would index before
      // kHex.
      const auto code = static_cast<unsigned char>(c);
      name.push_back('%');
      name.push_back(kHex[code >> 4]);
      name.push_back(kHex[code & 15]);
    }
  }
  // A name that starts with a dot would be hidden, and "." or ".." no file.
  if (name.empty() || name[0] == '.' || name.size() + 4 > kMostNameBytes) {
    name = UrlNameUuid(uid);
  }
  return name + ".vcf";
}

// A folder that does not exist is no error here: the listing comes back empty with `exists` false,
// and the caller decides. The ending is compared by case, so "A.VCF" falls among the others.
FolderListing ListFolder(const std::string& dir) {
  FolderListing listing;
  std::vector<std::string> names;
  if (system_calls::Calls().list(dir.c_str(), names) != 0) {
    if (errno == ENOENT) return listing;
    throw FormatError(std::string(kCannotOpen) + ": " + dir);
  }
  listing.exists = true;
  // A directory gives its names in no fixed order; sorted, the same folder is read in the same
  // order each time.
  std::sort(names.begin(), names.end());
  for (std::string& name : names) {
    (EndsWith(name, ".vcf") ? listing.vcards : listing.others).push_back(std::move(name));
  }
  return listing;
}

void MakeFolder(const std::string& dir) {
  if (system_calls::Calls().mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    throw FormatError(std::string(kCannotCreate) + ": " + dir);
  }
}

// The bytes go to a temporary file in the same folder, since a rename cannot cross file systems,
// and reach the disk before the rename. A reader thus finds the old file or the whole new one. The
// new name itself is made lasting by FlushFolder, which the caller runs afterwards.
void PutFolderFile(const std::string& dir, const std::string& name, std::string_view bytes) {
  auto& calls = system_calls::Calls();
  const std::string path = FolderPath(dir, name);
  std::string temporary = FolderPath(dir, ".vellix-XXXXXX");
  const int fd = calls.make_unique(temporary.data(), O_CLOEXEC);
  if (fd < 0) throw FormatError(std::string(kCannotCreate) + ": " + path);
  // The folder's files are for others to read, as the programs beside it
  // make theirs: mkostemp's 0600 would keep them from a server's user.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  bool written = calls.fchmod(fd, 0666 & ~mask) == 0 && WriteAll(fd, bytes) && calls.fsync(fd) == 0;
  // close stands first so that it runs even after a failed write.
  written = calls.close(fd) == 0 && written;
  if (written && calls.rename(temporary.c_str(), path.c_str()) == 0) return;
  calls.unlink(temporary.c_str());
  throw FormatError(std::string(kWriteError) + ": " + path);
}

// A file already gone counts as removed.
void RemoveFolderFile(const std::string& dir, const std::string& name) {
  const std::string path = FolderPath(dir, name);
  if (system_calls::Calls().unlink(path.c_str()) != 0 && errno != ENOENT) {
    throw FormatError("Cannot remove file: " + path);
  }
}

void FlushFolder(const std::string& dir) {
  auto& calls = system_calls::Calls();
  const int fd = calls.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  const bool flushed = calls.fsync(fd) == 0;
  calls.close(fd);
  if (!flushed) throw FormatError(std::string(kWriteError) + ": " + dir);
}

void ReadVcardFolder(const std::string& dir, const std::string& encoding, CardFiller& cards) {
  const FolderListing listing = ListFolder(dir);
  if (!listing.exists) throw FormatError(std::string(kCannotOpen) + ": " + dir);
  if (listing.vcards.empty()) throw FormatError(dir + ": no *.vcf file in the folder");
  const std::unique_ptr<CardReader> reader = MakeVcardCardReader();
  for (const std::string& name : listing.vcards) {
    const std::string path = FolderPath(dir, name);
    std::string bytes = ReadWholeFile(path);
    // An empty file is no vCard: it is read as one blank line.
    if (bytes.empty()) bytes.push_back('\n');
    cards.SetInput(path);
    // `text` views `bytes` and `lines` reads through `text`, so they must be declared in this
    // order and outlive the Read.
    TextInput text(std::string_view(bytes), path, encoding);
    TextLines lines([&text](char* out, std::size_t size) { return text.Read(out, size); });
    reader->Read(lines, cards);
  }
  cards.SetInput(dir);
  const std::size_t others = listing.others.size();
  if (others > 0) {
    cards.AddNote(Counted(others, "file") + " not ending in .vcf passed over");
  }
}

std::vector<std::string> ValuesOf(const std::vector<Column>& columns, const uint8_t* record) {
  std::vector<std::string> values(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) AppendValue(columns[i], record, values[i]);
  return values;
}

// Returns whether a card was changed. The column's size is the same for every card, so a column
// too short throws at the first empty UID, before any record is touched.
bool FillEmptyUids(Form& form, CardList& cards, const std::vector<Column>& columns,
                   const ContactMapping& mapping) {
  const int uid = mapping.Column(ContactSlot::kUid);
  if (uid < 0) return false;
  const Column& column = columns[static_cast<std::size_t>(uid)];
  ListNode* field = form.Fields.First();
  for (int i = 0; i < uid; ++i) field = form.Fields.Next(field);
  bool changed = false;
  CardNode* node = cards.Current;
  for (int16_t i = 0; i < cards.Count; ++i, node = node->Next) {
    std::string value;
    AppendValue(column, node->Record, value);
    if (!value.empty()) continue;
    // One byte of the column is not text: a UID of 45 characters needs a size of 46.
    if (!KindInfo(column.kind).counted_text || column.size < kUidLength + 1) {
      throw FormatError("field " + column.name + " holds " +
                        std::to_string(column.size > 0 ? column.size - 1 : 0) +
                        " characters; a UID takes " + std::to_string(kUidLength));
    }
    form.Put(node->Record);
    PutValue(*static_cast<Field*>(field), column.kind, RandomUid());
    form.Get(node->Record);
    changed = true;
  }
  return changed;
}

// `values` must stand in the order of the columns that `mapping` was made for, as ValuesOf gives
// them.
std::string CardUid(const ContactMapping& mapping, std::string_view base,
                    const std::vector<std::string>& values) {
  const int uid = mapping.Column(ContactSlot::kUid);
  if (uid >= 0 && !values[static_cast<std::size_t>(uid)].empty()) {
    return values[static_cast<std::size_t>(uid)];
  }
  return NameBasedUid(base, values);
}

void WriteVcardFolder(const CardList& cards, const std::vector<Column>& columns,
                      const ContactMapping& mapping, std::string_view base,
                      const std::string& dir) {
  const FolderListing listing = ListFolder(dir);
  if (listing.exists && (!listing.vcards.empty() || !listing.others.empty())) {
    throw FormatError(dir + " is not empty");
  }
  std::vector<std::pair<std::string, std::string>> files;  // name, UID
  std::map<std::string, std::string> uids;                 // by name
  const CardNode* node = cards.Current;
  for (int16_t i = 0; i < cards.Count; ++i, node = node->Next) {
    std::string uid = CardUid(mapping, base, ValuesOf(columns, node->Record));
    std::string name = VcardFileName(uid);
    // Found in the first pass, a duplicate is refused before the folder or a file is made.
    const auto [at, fresh] = uids.emplace(name, uid);
    if (!fresh) throw FormatError("two cards have the UID " + ShownInMessage(uid));
    files.emplace_back(std::move(name), std::move(uid));
  }
  if (!listing.exists) MakeFolder(dir);
  ContactLines lines(columns, mapping);
  std::string bytes;
  // The second pass starts at the same node as the first, so that files[i] belongs to this card.
  node = cards.Current;
  for (std::size_t i = 0; i < files.size(); ++i, node = node->Next) {
    bytes.clear();
    lines.Contact(ValuesOf(columns, node->Record), i + 1, files[i].second, bytes);
    PutFolderFile(dir, files[i].first, bytes);
  }
  FlushFolder(dir);
}

}  // namespace vellix::formats
