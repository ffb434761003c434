/*
 * Brings a card file and a folder of vCards to the same contents, judging changes against the
 * state that the last sync stored. Sync::Run reads all three, pairs cards and vCards by UID, and
 * has Decide sort each pair into pending lists, which ApplyToCards and ApplyToFolder carry out.
 * Values are held as one string per column on each side, so that they can be compared and merged
 * field by field. Disk writes keep an order: UIDs added to vCards, the card file through `save`,
 * the folder's files, and the state last. AddUidField gives a form the field that pairing needs.
 */
#include "formats/vcard_sync.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "formats/card_writers.h"
#include "formats/format_error.h"
#include "formats/text_input.h"
#include "formats/transliteration.h"
#include "formats/value_parse.h"
#include "formats/vcard_folder.h"
#include "formats/vcard_import.h"
#include "formats/vcard_reader.h"
#include "formats/vcard_writer.h"
#include "formats/words.h"
#include "forms/string_field.h"

namespace vellix::formats {
namespace {

constexpr std::string_view kStateHeader = "vellix-sync 1";

// Each byte is mixed in by xor and a multiplication that wraps modulo 2^64, so the order of the
// bytes counts. The 16 hex digits are filled from the last place, because the lowest four bits
// come out first. The text is stored in the state, so another formula would match none of the
// hashes stored before.
std::string HashOf(std::string_view bytes) {
  uint64_t hash = 14695981039346656037ULL;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) text[static_cast<std::size_t>(i)] = kHex[hash & 15];
  return text;
}

// A line of the state: its values as AppendTsv wrote them, between tabs.
std::vector<std::string> SplitEscaped(std::string_view line) {
  // Starting with one empty word makes n tabs give n + 1 words, empty ones included. An escape
  // that is not t, n or r gives its second character, which also reads an escaped backslash; a
  // backslash ending the line is kept.
  std::vector<std::string> words(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      words.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      const char next = line[++i];
      words.back().push_back(next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next);
    } else {
      words.back().push_back(c);
    }
  }
  return words;
}

// What both sides held after the last sync, the base that tells which side has changed since.
// vcard_uid is the UID as the vCard spells it and can differ from the card UID that keys the map
// (see CardUidOf).
struct StateEntry {
  std::string vcard_uid;
  std::string file;
  std::string hash;
  std::vector<std::string> values;
};

// The state by card UID; values in the order of `columns` (a column the
// state does not name is empty).
std::map<std::string, StateEntry> ReadState(const std::string& dir,
                                            const std::vector<Column>& columns, bool exists) {
  std::map<std::string, StateEntry> state;
  const std::string path = FolderPath(dir, std::string(kSyncStateName));
  if (!exists) return state;
  const std::string bytes = ReadWholeFile(path);
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = std::min(bytes.find('\n', at), bytes.size());
    lines.push_back(std::string_view(bytes).substr(at, end - at));
    at = end + 1;
  }
  if (lines.size() < 2 || lines[0] != kStateHeader) {
    throw FormatError(path + " is not the state of a sync; remove it to sync afresh");
  }
  const std::vector<std::string> names = SplitEscaped(lines[1]);
  // Values are matched by column name, so a form whose fields were moved can still use its state.
  // With the names Name, Phone and a form of Phone, Name, place is {-1, 1, 0}, and word 4 of a
  // line goes to column 1. A name that the form lacks stays at -1 and its values are dropped.
  std::vector<int> place(names.size(), -1);  // the column of each word after the first
  for (std::size_t i = 1; i < names.size(); ++i) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (columns[c].name == names[i]) place[i] = static_cast<int>(c);
    }
  }
  for (std::size_t l = 2; l < lines.size(); ++l) {
    if (lines[l].empty()) continue;
    const std::vector<std::string> words = SplitEscaped(lines[l]);
    if (words.size() < 4)
      throw FormatError(path + ": line " + std::to_string(l + 1) + " is damaged");
    StateEntry entry{words[1], words[2], words[3], std::vector<std::string>(columns.size())};
    for (std::size_t w = 4; w < words.size() && w - 3 < place.size(); ++w) {
      if (place[w - 3] >= 0) entry.values[static_cast<std::size_t>(place[w - 3])] = words[w];
    }
    state[words[0]] = std::move(entry);
  }
  return state;
}

// The layout must stay what ReadState reads: header, column names, then a line per card with its
// values in the same column order. A new layout needs a new kStateHeader, or old files would be
// misread instead of refused.
void WriteState(const std::string& dir, const std::vector<Column>& columns,
                const std::map<std::string, StateEntry>& state) {
  std::string out(kStateHeader);
  out.append("\ncolumns");
  for (const Column& column : columns) {
    out.push_back('\t');
    AppendTsv(column.name, out);
  }
  out.push_back('\n');
  for (const auto& [uid, entry] : state) {
    AppendTsv(uid, out);
    for (const std::string* word : {&entry.vcard_uid, &entry.file, &entry.hash}) {
      out.push_back('\t');
      AppendTsv(*word, out);
    }
    for (const std::string& value : entry.values) {
      out.push_back('\t');
      AppendTsv(value, out);
    }
    out.push_back('\n');
  }
  PutFolderFile(dir, std::string(kSyncStateName), out);
}

// One vCard file of the folder.
struct FolderCard {
  std::string file;
  std::string bytes;
  std::string hash;
  Vcard card;
  // A key below kContactSlots is a slot, one from there on is kContactSlots plus a column, and a
  // negative one means that nothing took the property. Merged reads keys[p] for properties[p], so
  // the two lists must run in step.
  std::vector<int> keys;            // what took each property
  std::string uid;                  // its own
  std::vector<std::string> values;  // as the card would hold them
  std::string fn;
};

// The physical lines of `bytes`, each with its line end, as VcardReader
// counts them (CRLF, LF or a lone CR).
std::vector<std::string_view> PhysicalLines(std::string_view bytes) {
  // The pieces joined give back the same bytes, which lets Merged copy what it does not change.
  // VcardProperty::line counts into this list from 1, so line ends must be taken as the reader
  // takes them: "A\r\n\nB" is three lines, "A\r\n", "\n" and "B".
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' || bytes[i] == '\r') {
      if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      lines.push_back(bytes.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  if (start < bytes.size()) lines.push_back(bytes.substr(start));
  return lines;
}

bool IsEndLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' ||
                           line.back() == '\t')) {
    line.remove_suffix(1);
  }
  if (line.size() != 9) return false;
  std::string upper(line);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper == "END:VCARD";
}

// The columns that a key of ContactValues fills.
std::vector<std::size_t> ColumnsOfKey(int key, const ContactMapping& mapping) {
  std::vector<std::size_t> out;
  if (key < 0) return out;
  if (static_cast<std::size_t>(key) >= kContactSlots) {
    out.push_back(static_cast<std::size_t>(key) - kContactSlots);
    return out;
  }
  const ContactProperty& row = PropertyOf(static_cast<ContactSlot>(key));
  for (const ContactProperty& other : ContactProperties()) {
    // N and ADR are one line in the file, so a key for one of their parts yields the columns of
    // all mapped parts: a new given name has to rewrite the line that also holds the family name.
    // A row without a part yields its own column only, and a cell number leaves the work number
    // alone.
    const bool same = row.part >= 0 ? other.property == row.property : other.slot == row.slot;
    if (same && mapping.Column(other.slot) >= 0) {
      out.push_back(static_cast<std::size_t>(mapping.Column(other.slot)));
    }
  }
  return out;
}

// The property's new line `fresh` (empty for none) with the name and
// parameters that the vCard gave it (TEL;TYPE=CELL,VOICE), where they
// say nothing of how the value is written; else `fresh` itself.
std::string KeepingParameters(const VcardProperty& property,
                              const std::vector<std::string_view>& lines, std::size_t next,
                              const std::string& fresh) {
  // The value is written anew, so an old ENCODING or CHARSET kept in front of it would make
  // readers decode it by a rule that it was not written by.
  if (fresh.empty() || property.Parameter("ENCODING") != nullptr ||
      property.Parameter("CHARSET") != nullptr || property.Parameter("VALUE") != nullptr ||
      property.name == "BDAY") {
    return fresh;
  }
  // The property's raw text unfolded, up to the colon outside quotes.
  std::string raw;
  for (std::size_t l = property.line; l < next && l <= lines.size(); ++l) {
    std::string_view line = lines[l - 1];
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // Only lines that begin with a blank or tab continue the property; that character is the fold
    // mark and is dropped. The first other line ends it, even before `next`.
    if (l > property.line) {
      if (line.empty() || (line[0] != ' ' && line[0] != '\t')) break;
      line.remove_prefix(1);
    }
    raw.append(line);
  }
  bool quoted = false;
  std::size_t colon = std::string::npos;
  for (std::size_t i = 0; i < raw.size() && colon == std::string::npos; ++i) {
    if (raw[i] == '"') quoted = !quoted;
    if (raw[i] == ':' && !quoted) colon = i;
  }
  std::string unfolded;
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    if (fresh.compare(i, 3, "\r\n ") == 0) {
      i += 2;
    } else if (fresh.compare(i, 2, "\r\n") == 0) {
      break;
    } else {
      unfolded.push_back(fresh[i]);
    }
  }
  const std::size_t value = unfolded.find(':');
  if (colon == std::string::npos || value == std::string::npos) return fresh;
  std::string out;
  // Old head, new value: TEL;TYPE=CELL,VOICE:123 and a fresh TEL;TYPE=CELL:456 give
  // TEL;TYPE=CELL,VOICE:456. substr(value) starts at the colon itself. The joined line is folded
  // again because its length has changed.
  AppendFolded(raw.substr(0, colon) + unfolded.substr(value), out);
  return out;
}

// Serves for one call of Run, as its lists fill up and are not emptied. It keeps references into
// `sides`, which must outlive it, and uses the form as scratch space for turning values into
// records, so what the form held before is lost.
class Sync {
 public:
  Sync(const SyncSides& sides, SyncPrefer prefer)
      : sides_(sides),
        form_(*sides.file.form),
        cards_(*sides.file.cards),
        columns_(sides.columns),
        mapping_(sides.mapping),
        prefer_(prefer),
        lines_(columns_, mapping_) {
    uid_column_ = mapping_.Column(ContactSlot::kUid);
    for (ListNode* node = form_.Fields.First(); node != nullptr; node = form_.Fields.Next(node)) {
      // fields_ and columns_ are used with the same index, so the columns must list the form's
      // fields one for one and in form order.
      fields_.push_back(static_cast<Field*>(node));
    }
    record_.resize(cards_.RecordSize);
    // The index holds because SyncCardsAndFolder refuses a mapping without a UID column. A counted
    // text spends one byte on its length, so a size of 46 leaves room for 45 characters. Another
    // kind of field gets 0, and CardUidOf then replaces every UID that is not empty.
    const Column& uid = columns_[static_cast<std::size_t>(uid_column_)];
    uid_room_ = KindInfo(uid.kind).counted_text && uid.size > 0
                    ? std::min<std::size_t>(uid.size - 1, 79)
                    : 0;
  }

  SyncReport Run(const std::function<void()>& save) {
    const FolderListing listing = ListFolder(sides_.dir);
    if (!listing.exists) MakeFolder(sides_.dir);
    // What a sync that was killed left on its way: no other program makes
    // such names, and the card file's lock keeps another sync of it out.
    for (const std::string& name : listing.others) {
      if (name.size() == 14 && name.rfind(".vellix-", 0) == 0) RemoveFolderFile(sides_.dir, name);
    }
    const bool has_state = std::find(listing.others.begin(), listing.others.end(),
                                     std::string(kSyncStateName)) != listing.others.end();
    state_ = ReadState(sides_.dir, columns_, has_state);
    ReadCards();
    ReadFolder(listing);
    // The vCards that lacked a UID have theirs on disk before any card
    // names it.
    for (FolderCard& vcard : folder_) {
      if (!vcard.uid.empty()) continue;
      vcard.uid = RandomUid();
      std::string line = "UID:";
      line.append(vcard.uid);
      InsertBeforeEnd(vcard, line + "\r\n");
      PutFolderFile(sides_.dir, vcard.file, vcard.bytes);
      // The state will store this hash, so it has to be that of the bytes now on disk.
      vcard.hash = HashOf(vcard.bytes);
    }
    if (any_uid_missing_) FlushFolder(sides_.dir);
    PairAndDecide();
    ApplyToCards();
    // The cards are saved before the folder is changed, and the state follows last. If the run
    // stops in between, the next one still has the old state: fields that agree by then are passed
    // over in MergeFields, and the rest is decided again. A state written first would make work
    // not yet done look like an edit on the side that lacks it.
    if (cards_changed_) save();
    ApplyToFolder();
    WriteState(sides_.dir, columns_, state_);
    FlushFolder(sides_.dir);
    return report_;
  }

 private:
  struct CardSide {
    CardNode* node;
    std::vector<std::string> values;
  };

  // The UID that the card side gives the vCard of UID `uid`.
  std::string CardUidOf(const std::string& uid) const {
    // The UID itself is used if it fits the field both in UTF-8 and in CP437 and holds no tab or
    // line end. Otherwise a name derived from it takes its place. That name has to come out the
    // same in every run, or the card would no longer find its vCard.
    std::string cp437;
    if (uid.size() <= uid_room_ && ToCp437(uid, cp437).empty() && cp437.size() <= uid_room_ &&
        uid.find_first_of("\t\r\n") == std::string::npos) {
      return uid;
    }
    return "urn:uuid:" + UrlNameUuid(uid);
  }

  void ReadCards() {
    // This comes before ValuesOf, so that UIDs just given are among the values that serve as keys
    // below.
    if (FillEmptyUids(form_, cards_, columns_, mapping_)) cards_changed_ = true;
    CardNode* node = cards_.Current;
    for (int16_t i = 0; i < cards_.Count; ++i, node = node->Next) {
      CardSide side{node, ValuesOf(columns_, node->Record)};
      const std::string key = side.values[static_cast<std::size_t>(uid_column_)];
      if (!cards_by_uid_.emplace(key, std::move(side)).second) {
        throw FormatError("two cards of " + sides_.file_name + " have the UID " +
                          ShownInMessage(key));
      }
      card_order_.push_back(key);
    }
  }

  void ReadFolder(const FolderListing& listing) {
    std::map<std::string, std::string> files_by_uid;
    for (const std::string& name : listing.vcards) {
      FolderCard vcard;
      vcard.file = name;
      const std::string path = FolderPath(sides_.dir, name);
      vcard.bytes = ReadWholeFile(path);
      vcard.hash = HashOf(vcard.bytes);
      try {
        VcardReader reader(vcard.bytes);
        // A file is paired, rewritten and removed as a whole, so it must hold exactly one vCard.
        // The second Next also finds stray text after END:VCARD. One faulty file stops the entire
        // run.
        if (!reader.Next(vcard.card)) throw FormatError(path + ": no vCard in the file");
        Vcard more;
        if (reader.Next(more)) throw FormatError(path + ": more than one vCard in the file");
      } catch (const VcardError& error) {
        throw FormatError(path + ": line " + std::to_string(error.line()) + ": " + error.what());
      }
      // A list of members is no contact: it stays as it is.
      if (IsGroup(vcard.card)) continue;
      for (const VcardProperty& property : vcard.card.properties) {
        if (property.name == "UID" && vcard.uid.empty()) vcard.uid = UnescapedText(property.value);
        if (property.name == "FN" && vcard.fn.empty()) vcard.fn = UnescapedText(property.value);
      }
      if (vcard.uid.empty()) {
        any_uid_missing_ = true;
      } else {
        const auto [at, fresh] = files_by_uid.emplace(vcard.uid, name);
        if (!fresh) {
          throw FormatError(FolderPath(sides_.dir, at->second) + " and " + path +
                            " have the same UID " + ShownInMessage(vcard.uid));
        }
      }
      folder_.push_back(std::move(vcard));
    }
    for (FolderCard& vcard : folder_) names_.insert(vcard.file);
  }

  // The vCard's values as its card would hold them.
  void TakeValues(FolderCard& vcard) {
    std::map<std::string, std::size_t> passed;
    const std::vector<ContactValue> values =
        ContactValues(vcard.card, 1, mapping_, columns_, passed, &vcard.keys);
    // The values go through the form into record_ and come back by ValuesOf, so they have the very
    // shape that a card's values have, and Same can compare plain strings. Without this, a value
    // that a field stores in another spelling would look like a change.
    form_.Clear();
    const std::string path = FolderPath(sides_.dir, vcard.file);
    for (const ContactValue& value : values) {
      const auto column = static_cast<std::size_t>(value.column);
      if (static_cast<int>(column) == uid_column_) continue;
      std::string text;
      for (std::size_t i = 0; i < value.text.size(); ++i) {
        // Line ends and tabs become blanks. The CR of a CR LF is skipped, so "a\r\nb" gives "a b"
        // with one blank, not two.
        const char c = value.text[i];
        if (c == '\r' && i + 1 < value.text.size() && value.text[i + 1] == '\n') continue;
        text.push_back(c == '\r' || c == '\n' || c == '\t' ? ' ' : c);
      }
      std::string transliterated;
      // The vCard keeps its own spelling all the same, as Merged rewrites a property only when the
      // value of one of its columns has changed.
      if (!IsNumber(columns_[column].kind) && TransliterateToCp437(text, transliterated)) {
        text = std::move(transliterated);
      }
      const std::string reason = PutValue(*fields_[column], columns_[column].kind, text);
      // A value that the field refuses ends the run while pairs are still being formed, before
      // `save` or any pending change.
      if (!reason.empty()) {
        throw FormatError(path + ": " + value.property + ": field " + columns_[column].name + ": " +
                          reason);
      }
    }
    form_.Get(record_.data());
    vcard.values = ValuesOf(columns_, record_.data());
    // The loop passed over the UID; it is set here in the card side's form, as the key for
    // pairing, while vcard.uid keeps the original.
    vcard.values[static_cast<std::size_t>(uid_column_)] = CardUidOf(vcard.uid);
  }

  // Stores `values` (data values of every column) into `record`.
  void PutValues(const std::vector<std::string>& values, uint8_t* record) {
    form_.Clear();
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      PutValue(*fields_[i], columns_[i].kind, values[i]);
    }
    form_.Get(record);
  }

  bool Same(const std::vector<std::string>& a, const std::vector<std::string>& b) const {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (static_cast<int>(i) != uid_column_ && a[i] != b[i]) return false;
    }
    return true;
  }

  std::string NameOf(const std::vector<std::string>* card, const FolderCard* vcard) const {
    const int fn = mapping_.Column(ContactSlot::kFn);
    if (card != nullptr && fn >= 0 && !(*card)[static_cast<std::size_t>(fn)].empty()) {
      return (*card)[static_cast<std::size_t>(fn)];
    }
    if (vcard != nullptr) return vcard->fn;
    return card != nullptr && fn >= 0 ? (*card)[static_cast<std::size_t>(fn)] : std::string();
  }

  // A conflict is only reported. It adds nothing to the pending lists and leaves the state entry
  // alone, so the next run meets the same question until one side is changed or preferred.
  void Conflict(const std::string& uid, const std::vector<std::string>* card,
                const FolderCard* vcard, std::string_view how) {
    // The card's UID has the field's length; a name is short too.
    report_.conflicts.push_back("conflict: " + NameOf(card, vcard) + " (" + uid + ") " +
                                std::string(how) + "; run again with " +
                                "--prefer file or --prefer dir to choose");
  }

  std::string Changed(std::string_view file_how, std::string_view dir_how) const {
    return std::string(file_how) + " " + sides_.file_name + " and " + std::string(dir_how) + " " +
           sides_.dir;
  }

  void PairAndDecide() {
    // These pointers lead into folder_, which must not grow or be reordered from here on.
    std::map<std::string, FolderCard*> folder_by_uid;
    for (FolderCard& vcard : folder_) {
      TakeValues(vcard);
      folder_by_uid[vcard.values[static_cast<std::size_t>(uid_column_)]] = &vcard;
    }
    std::set<std::string> keys;
    for (const auto& [uid, side] : cards_by_uid_) keys.insert(uid);
    for (const auto& [uid, vcard] : folder_by_uid) keys.insert(uid);
    for (const auto& [uid, entry] : state_) keys.insert(uid);
    // New cards from the folder go at the end in the folder's order.
    std::vector<std::string> order;
    // This order becomes the order of pending_adds_, and so of the new cards in the file. UIDs
    // known only to the state come last, and Decide just drops them.
    for (const std::string& uid : card_order_) order.push_back(uid);
    for (const FolderCard& vcard : folder_) {
      const std::string& uid = vcard.values[static_cast<std::size_t>(uid_column_)];
      if (cards_by_uid_.count(uid) == 0) order.push_back(uid);
    }
    for (const auto& [uid, entry] : state_) {
      if (cards_by_uid_.count(uid) == 0 && folder_by_uid.count(uid) == 0) order.push_back(uid);
    }
    for (const std::string& uid : order) {
      const auto card = cards_by_uid_.find(uid);
      const auto vcard = folder_by_uid.find(uid);
      const auto entry = state_.find(uid);
      Decide(uid, card == cards_by_uid_.end() ? nullptr : &card->second,
             vcard == folder_by_uid.end() ? nullptr : vcard->second,
             entry == state_.end() ? nullptr : &entry->second);
    }
  }

  // A card on both sides, its fields in `merged` (the card file's values)
  // merged with the folder's `d` field by field against what was synced
  // (with no state, against nothing: a field that differs is a conflict);
  // false for a conflict that no --prefer settles.
  bool MergeFields(const std::vector<std::string>& d, const StateEntry* entry,
                   std::vector<std::string>& merged) const {
    bool settled = true;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      // Say the state holds 1. File 2 and folder 1 keep 2; file 1 and folder 3 give 3; file 2 and
      // folder 3 clash, where kDir takes 3, kFile leaves 2 and kNone returns false. Equal fields
      // are passed over first, so the same edit on both sides is no conflict. After false,
      // `merged` may be partly changed and must be discarded.
      if (static_cast<int>(i) == uid_column_ || merged[i] == d[i]) continue;
      const bool base_known = entry != nullptr;
      if (base_known && merged[i] == entry->values[i]) {
        merged[i] = d[i];
      } else if (base_known && d[i] == entry->values[i]) {
        // The card file's change stands.
      } else if (prefer_ == SyncPrefer::kDir) {
        merged[i] = d[i];
      } else if (prefer_ == SyncPrefer::kNone) {
        settled = false;
      }
    }
    return settled;
  }

  void Decide(const std::string& uid, CardSide* card, FolderCard* vcard, const StateEntry* entry) {
    const std::vector<std::string>* f = card != nullptr ? &card->values : nullptr;
    const std::vector<std::string>* d = vcard != nullptr ? &vcard->values : nullptr;
    if (f == nullptr && d == nullptr) {
      state_drop_.push_back(uid);
      return;
    }
    const bool file_changed = f != nullptr && (entry == nullptr || !Same(*f, entry->values));
    // A side without a state entry counts as changed. For the folder, new bytes alone are not
    // enough: a vCard that was given another photo has a new hash but the same mapped values, and
    // the card file has nothing to take from it.
    const bool dir_changed =
        d != nullptr &&
        (entry == nullptr || (vcard->hash != entry->hash && !Same(*d, entry->values)));
    if (f != nullptr && d == nullptr) {
      // Without an entry the card is new and goes out. With one, its vCard was removed from the
      // folder, and the card follows if it is unchanged or the folder is preferred. kFile writes
      // the vCard again, and with no preference a changed card is a conflict, so that no edit is
      // lost silently.
      if (entry == nullptr) {
        WriteOut(uid, *f, nullptr);  // new in the file
      } else if (!file_changed || prefer_ == SyncPrefer::kDir) {
        RemoveCard(uid, card);
      } else if (prefer_ == SyncPrefer::kFile) {
        WriteOut(uid, *f, nullptr);
      } else {
        Conflict(uid, f, nullptr, Changed("changed in", "removed from"));
      }
      return;
    }
    if (f == nullptr) {
      // The same choice with the sides swapped: here kFile removes the vCard, and kDir brings the
      // card back.
      if (entry == nullptr) {
        AddCard(uid, *d, *vcard);  // new in the folder
      } else if (!dir_changed || prefer_ == SyncPrefer::kFile) {
        RemoveVcard(uid, *vcard);
      } else if (prefer_ == SyncPrefer::kDir) {
        AddCard(uid, *d, *vcard);
      } else {
        Conflict(uid, nullptr, vcard, Changed("removed from", "changed in"));
      }
      return;
    }
    // The merge starts from the card's values and differs from them only where the folder won. The
    // two tests that follow are independent: if the phone changed in the file and the note in the
    // folder, both sides are written and the card counts in from_dir and in to_dir.
    std::vector<std::string> merged = *f;
    if ((file_changed || dir_changed) && !MergeFields(*d, entry, merged)) {
      Conflict(uid, f, vcard, Changed("changed in", "in"));
      return;
    }
    if (!Same(merged, *f)) {
      pending_updates_.emplace_back(card->node, merged);
      ++report_.from_dir;
      cards_changed_ = true;
    }
    if (!Same(merged, *d)) {
      WriteOut(uid, merged, vcard);
    } else {
      Record(uid, merged, *vcard, vcard->hash);
    }
  }

  void Record(const std::string& uid, const std::vector<std::string>& values,
              const FolderCard& vcard, const std::string& hash) {
    // This may overwrite the very element that Decide's `entry` points to, so Decide must not read
    // `entry` afterwards.
    state_[uid] = StateEntry{vcard.uid, vcard.file, hash, values};
  }

  void AddCard(const std::string& uid, const std::vector<std::string>& values,
               const FolderCard& vcard) {
    pending_adds_.push_back(values);
    ++report_.from_dir;
    cards_changed_ = true;
    Record(uid, values, vcard, vcard.hash);
  }

  void RemoveCard(const std::string& uid, CardSide* card) {
    // The card is remembered by its node's address, so the list must keep its nodes in place until
    // ApplyToCards.
    pending_removals_.insert(card->node);
    ++report_.removed;
    cards_changed_ = true;
    state_drop_.push_back(uid);
  }

  void RemoveVcard(const std::string& uid, const FolderCard& vcard) {
    pending_files_.push_back({vcard.file, std::string(), true});
    ++report_.removed;
    state_drop_.push_back(uid);
  }

  // The card's values out to the folder: a new file, or the vCard's own
  // rewritten with only what changed.
  void WriteOut(const std::string& uid, const std::vector<std::string>& values, FolderCard* vcard) {
    ++report_.to_dir;
    std::string bytes;
    if (vcard == nullptr) {
      std::string name = VcardFileName(uid);
      // The number goes in front of the last four characters, so VcardFileName has to end in an
      // extension of that length: x.vcf becomes x-2.vcf, then x-3.vcf. The name is built afresh
      // each time, or the numbers would pile up as x-3-2.vcf.
      for (int repeat = 2; names_.count(name) > 0; ++repeat) {
        name = VcardFileName(uid);
        name.insert(name.size() - 4, "-" + std::to_string(repeat));
      }
      names_.insert(name);
      lines_.Contact(values, 1, uid, bytes);
      pending_files_.push_back({name, bytes, false});
      state_[uid] = StateEntry{uid, name, HashOf(bytes), values};
      return;
    }
    bytes = Merged(*vcard, values);
    pending_files_.push_back({vcard->file, bytes, false});
    Record(uid, values, *vcard, HashOf(bytes));
  }

  void InsertBeforeEnd(FolderCard& vcard, const std::string& line) {
    const std::vector<std::string_view> lines = PhysicalLines(vcard.bytes);
    std::size_t at = vcard.bytes.size();
    std::size_t offset = 0;
    // The loop runs to the end so that the last END:VCARD counts: an earlier one may close a
    // nested vCard, which would then receive the line. The views in `lines` point into
    // vcard.bytes, so the insertion has to wait until after the loop.
    for (const std::string_view physical : lines) {
      if (IsEndLine(physical)) at = offset;
      offset += physical.size();
    }
    vcard.bytes.insert(at, line);
  }

  // The vCard file with the properties of the columns that changed written
  // anew in their places (and group), new ones before END:VCARD, the rest
  // as it was.
  std::string Merged(const FolderCard& vcard, const std::vector<std::string>& values) {
    const std::vector<std::string_view> lines = PhysicalLines(vcard.bytes);
    std::size_t end_line = lines.size() + 1;  // 1-based, as the reader counts
    // Searched from the bottom, again to pass the END of a nested vCard. If no line fits, end_line
    // stays one past the last line and the final copy adds nothing.
    for (std::size_t i = lines.size(); i > 0; --i) {
      if (IsEndLine(lines[i - 1])) {
        end_line = i;
        break;
      }
    }
    const auto& properties = vcard.card.properties;
    const auto changed = [&](const std::vector<std::size_t>& columns) {
      return std::any_of(columns.begin(), columns.end(),
                         [&](std::size_t c) { return values[c] != vcard.values[c]; });
    };
    const std::size_t fn_column = static_cast<std::size_t>(mapping_.Column(ContactSlot::kFn));
    // fn_column comes from casting -1 when no field takes FN, so it may serve as an index only
    // behind this test.
    const bool fn_changed =
        mapping_.Column(ContactSlot::kFn) >= 0 && values[fn_column] != vcard.values[fn_column];
    // Indexed like the keys, slots first and then columns; AppendMissing learns from it which
    // properties already have their line.
    std::vector<bool> written(kContactSlots + columns_.size(), false);
    bool had_n = false;  // N made of the name field, when it has no fields
    std::string out;
    const auto copy = [&](std::size_t from, std::size_t to) {  // lines [from, to), 1-based
      for (std::size_t l = from; l < to && l <= lines.size(); ++l) out.append(lines[l - 1]);
    };
    copy(1, properties.empty() ? end_line : properties[0].line);
    for (std::size_t p = 0; p < properties.size(); ++p) {
      const VcardProperty& property = properties[p];
      // A property owns all lines up to the next one, so its folded lines, base64 data or nested
      // vCard are copied along with it.
      const std::size_t next = p + 1 < properties.size() ? properties[p + 1].line : end_line;
      const int key = vcard.keys[p];
      const std::string group = property.group.empty() ? "" : property.group + ".";
      // Without N fields, N is made from the name field, so a changed name must renew N too, or
      // the two would disagree. The kFamily row stands for the whole of N here, and had_n keeps
      // the result to one line.
      const bool derived_n = property.name == "N" && !mapping_.AnyPart("N") && fn_changed;
      if (key == static_cast<int>(ContactSlot::kUid) || (key < 0 && !derived_n)) {
        copy(property.line, next);
        continue;
      }
      if (derived_n) {
        if (!had_n) lines_.Property(PropertyOf(ContactSlot::kFamily), values, 1, group, out);
        had_n = true;
        continue;
      }
      const auto k = static_cast<std::size_t>(key);
      // An unchanged property is copied with its bytes as they stand, folding and parameters
      // included.
      if (!changed(ColumnsOfKey(key, mapping_)) || written[k]) {
        if (!written[k]) copy(property.line, next);
        written[k] = true;
        continue;
      }
      written[k] = true;
      std::string fresh;
      if (k >= kContactSlots) {
        lines_.Extra(k - kContactSlots, values, group, fresh);
      } else {
        lines_.Property(PropertyOf(static_cast<ContactSlot>(k)), values, 1, group, fresh);
      }
      // An empty `fresh` appends nothing, and so the property leaves the vCard.
      out.append(KeepingParameters(property, lines, next, fresh));
    }
    // The vCard had no N, so the derived one is added here. AppendMissing would not do it, because
    // no column belongs to N in this case.
    if (!had_n && fn_changed && !mapping_.AnyPart("N")) {
      lines_.Property(PropertyOf(ContactSlot::kFamily), values, 1, "", out);
    }
    AppendMissing(vcard, values, written, out);
    copy(end_line, lines.size() + 1);
    return out;
  }

  // The properties of the changed values that the vCard did not have.
  void AppendMissing(const FolderCard& vcard, const std::vector<std::string>& values,
                     const std::vector<bool>& written, std::string& out) {
    std::string_view previous;
    for (const ContactProperty& row : ContactProperties()) {
      if (row.slot == ContactSlot::kUid || row.slot == ContactSlot::kFn) continue;
      // N and ADR have a row for each part but one line in the file, so only the first of their
      // neighbouring rows is handled, which needs the table to keep them together. `written` is
      // looked up under that first row's slot; a property taken under a later part's key would be
      // written twice.
      if (row.part >= 0 && row.property == previous) continue;
      previous = row.property;
      const auto k = static_cast<std::size_t>(row.slot);
      const std::vector<std::size_t> columns = ColumnsOfKey(static_cast<int>(k), mapping_);
      const bool changed = std::any_of(columns.begin(), columns.end(),
                                       [&](std::size_t c) { return values[c] != vcard.values[c]; });
      if (!written[k] && changed) lines_.Property(row, values, 1, "", out);
    }
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      if (!written[kContactSlots + c] && values[c] != vcard.values[c]) {
        lines_.Extra(c, values, "", out);
      }
    }
  }

  void ApplyToCards() {
    // Records are overwritten inside their nodes, so updated cards keep their places in the file's
    // order.
    for (auto& [node, values] : pending_updates_) PutValues(values, node->Record);
    if (!pending_removals_.empty()) {
      const int16_t count = cards_.Count;
      for (int16_t i = 0; i < count; ++i) {
        if (pending_removals_.count(cards_.Current) > 0) cards_.Delete();
        cards_.Next();
      }
    }
    if (!pending_adds_.empty()) {
      // After the last card of the file's order, then the mark back on the
      // first.
      const bool had_cards = cards_.Count > 0;
      if (had_cards) cards_.Prev();
      for (const std::vector<std::string>& values : pending_adds_) {
        // A full list throws here, before `save` is called, so the card file on disk stays as it
        // was.
        if (!cards_.Insert()) {
          throw FormatError("more cards than a card file holds (" +
                            std::to_string(CardList::kMaxCount) + ")");
        }
        PutValues(values, cards_.CurrentRecord());
      }
      cards_.Next();
    }
  }

  void ApplyToFolder() {
    for (const PendingFile& file : pending_files_) {
      if (file.remove) {
        RemoveFolderFile(sides_.dir, file.name);
      } else {
        PutFolderFile(sides_.dir, file.name, file.bytes);
      }
    }
    // Entries are dropped only now, once the files are dealt with, and WriteState then leaves them
    // out.
    for (const std::string& uid : state_drop_) state_.erase(uid);
  }

  struct PendingFile {
    std::string name;
    std::string bytes;
    bool remove;
  };

  const SyncSides& sides_;
  Form& form_;
  CardList& cards_;
  const std::vector<Column>& columns_;
  const ContactMapping& mapping_;
  SyncPrefer prefer_;
  ContactLines lines_;
  int uid_column_ = -1;
  std::size_t uid_room_ = 0;
  std::vector<Field*> fields_;
  std::vector<uint8_t> record_;
  std::map<std::string, StateEntry> state_;
  std::map<std::string, CardSide> cards_by_uid_;
  std::vector<std::string> card_order_;
  std::vector<FolderCard> folder_;
  std::set<std::string> names_;
  bool any_uid_missing_ = false;
  bool cards_changed_ = false;
  std::vector<std::pair<CardNode*, std::vector<std::string>>> pending_updates_;
  std::set<CardNode*> pending_removals_;
  std::vector<std::vector<std::string>> pending_adds_;
  std::vector<PendingFile> pending_files_;
  std::vector<std::string> state_drop_;
  SyncReport report_;
};

}  // namespace

void AddUidField(CardFile& file, const std::string& file_name) {
  Form& form = *file.form;
  // This holds the substitute UID of CardUidOf: "urn:uuid:" has 9 characters and the usual text
  // form of a UUID has 36, together 45.
  constexpr int16_t kLength = 45;
  const std::string title = "UID: ";
  int16_t lowest = 0;
  int16_t column = 1;
  bool first = true;
  for (ListNode* node = form.Fields.First(); node != nullptr; node = form.Fields.Next(node)) {
    const auto* field = static_cast<const Field*>(node);
    lowest = std::max(lowest, field->Y);
    if (first) column = field->X;
    first = false;
  }
  const int rows = form.Y2 - form.Y1 + 1;
  const int width = form.X2 - form.X1 + 1;
  const int row = lowest + 1;
  // The title has 5 characters, so 50 columns are needed: a field at column 1 wants a form 50
  // wide, one at column 3 wants 52. The record grows by 46 bytes, the text and its count. All
  // limits are tested before form.Add, so a refusal leaves the form as it was.
  const int needed = static_cast<int>(title.size()) + kLength;
  if (row > rows || column + needed - 1 > width ||
      form.Size + kLength + 1 > CardList::kMaxRecordSize) {
    throw FormatError(file_name + ": the form has no room for a field UID of " +
                      std::to_string(kLength) + " characters (a free row below its fields, " +
                      std::to_string(needed) + " columns wide)");
  }
  form.Add(new StringField(column, static_cast<int16_t>(row), title, kLength));
  // The form's records are longer now, so the cards move to a new list made for the new size. Only
  // old.RecordSize bytes exist to be copied from each old record.
  auto cards = std::make_unique<CardList>(static_cast<uint16_t>(form.Size));
  const CardList& old = *file.cards;
  const CardNode* node = old.Current;
  for (int16_t i = 0; i < old.Count; ++i, node = node->Next) {
    cards->Insert();
    // The new field is the last of the record; zeros are its empty text.
    std::copy(node->Record, node->Record + old.RecordSize, cards->CurrentRecord());
  }
  cards->Next();
  // `old` refers to the list replaced here, so the copying must be finished. Columns or SyncSides
  // must be taken from the file after this call, as earlier ones do not know the new field.
  file.cards = std::move(cards);
}

SyncReport SyncCardsAndFolder(const SyncSides& sides, SyncPrefer prefer,
                              const std::function<void()>& save) {
  // The constructor of Sync uses the UID column as an index, so -1 has to be stopped here.
  if (sides.mapping.Column(ContactSlot::kUid) < 0) {
    throw FormatError(sides.file_name + " has no field UID to pair its cards by");
  }
  return Sync(sides, prefer).Run(save);
}

std::string SyncCountsMessage(const SyncReport& report, const std::string& dir) {
  // A card merged both ways counts in to_dir and in from_dir, so the figures can add up to more
  // than the number of cards.
  return Counted(report.to_dir, "card") + " to " + dir + ", " + Counted(report.from_dir, "card") +
         " from " + dir + ", " + std::to_string(report.removed) + " removed, " +
         Counted(report.conflicts.size(), "conflict");
}

}  // namespace vellix::formats
