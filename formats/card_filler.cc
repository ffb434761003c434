/*
 * Turns the names and values of an import into cards. A name is resolved to a column, first by the
 * --map rules and then by the field names, and the answer is cached, so MapNames has to run before
 * the first name is resolved. Each card runs from Begin, which clears the form, through the Put
 * calls, which fill its fields, to End, which copies the form into a new record; Finish follows
 * the last card. A refusal throws at once, but under --check it is recorded and the work goes on.
 */
#include "formats/card_filler.h"

#include <algorithm>

#include "formats/field_lookup.h"
#include "formats/format_error.h"
#include "formats/value_parse.h"
#include "formats/words.h"

namespace vellix::formats {
namespace {

bool IsBlanks(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

// Whether the input's `name` is the SOURCE of a rule of --map: as it is,
// or with the blanks around it left out, which a header such as "Name, Nom"
// has and a person typing the rule does not see.
bool NamesSource(std::string_view name, std::string_view source) {
  // The exact comparison comes first so that a rule typed with outer blanks can still match.
  // Otherwise " Nom " has its first letter at 1 and its last at 3, and 3 + 1 - 1 = 3 characters
  // are compared. A name of blanks alone matches only exactly.
  if (name == source) return true;
  const std::size_t first = name.find_first_not_of(' ');
  return first != std::string_view::npos &&
         name.substr(first, name.find_last_not_of(' ') + 1 - first) == source;
}

constexpr std::string_view kEncodingHint =
    "; name its encoding with --encoding (spreadsheets often write cp1252)";

}  // namespace

CardFiller::CardFiller(CardFile& file, const ImportOptions& options, std::string input)
    : file_(file), options_(options), input_(std::move(input)), columns_(ColumnsOf(*file.form)) {
  // Take uses one index for both columns_ and fields_, so the two must list the form's fields in
  // the same order.
  for (ListNode* node = file.form->Fields.First(); node != nullptr;
       node = file.form->Fields.Next(node)) {
    fields_.push_back(static_cast<Field*>(node));
  }
  given_.assign(columns_.size(), false);
  // --check leaves the list as it is and only counts.
  if (options_.check) return;
  if (options_.replace) file_.cards = std::make_unique<CardList>(file_.cards->RecordSize);
  had_cards_ = file_.cards->Count > 0;
  // New cards are linked in after the current one: the last card of the
  // file's order is the one before the first.
  if (had_cards_) file_.cards->Prev();
}

void CardFiller::MapNames(const std::vector<std::string>& rules) {
  for (const std::string& rule : rules) {
    // The last '=' divides the rule, so a source may hold one itself: "a=b=Name" maps "a=b" to the
    // field Name.
    const std::size_t equals = rule.rfind('=');
    const std::string shown = "--map " + ShownInMessage(rule);
    if (equals == std::string::npos || equals == 0) {
      throw FormatError(shown + ": not SOURCE=FIELD");
    }
    std::string source = rule.substr(0, equals);
    const std::string_view name = std::string_view(rule).substr(equals + 1);
    for (const auto& [known, column] : map_) {
      if (known == source) throw FormatError(shown + ": " + Quoted(source) + " mapped twice");
    }
    // -2 stands for a rule with nothing after '=', which drops the source on purpose. It differs
    // from -1, no such field, so that ColumnFor neither refuses nor counts the name.
    int column = -2;
    if (!name.empty()) {
      column = ColumnIndexNamed(columns_, name);
      if (column < 0) throw FormatError(shown + ": " + NoFieldNamed(columns_, name));
    }
    map_.emplace_back(std::move(source), column);
  }
  mapped_seen_.assign(map_.size(), false);
}

// Meant for when all names have been looked up: a rule not matched by then is an error, which
// catches a mistyped source. Both failures throw under --check too.
void CardFiller::CheckNames() const {
  if (passed_count_ > 0 && !found_) {
    Fail(0, "no " + name_noun_ + " of the input is a field (the fields are " + FieldList(columns_) +
                ")");
  }
  for (std::size_t i = 0; i < map_.size(); ++i) {
    if (mapped_seen_[i]) continue;
    Fail(0, "--map " + ShownInMessage(map_[i].first) + "=...: the input names no " + name_noun_ +
                " " + Quoted(map_[i].first));
  }
}

bool CardFiller::Mapped(std::string_view name) const {
  return std::any_of(map_.begin(), map_.end(),
                     [&](const auto& rule) { return NamesSource(name, rule.first); });
}

// The first matching rule wins, even over a field of the same name, and is marked as seen for
// CheckNames. The result may be -2, which ColumnFor turns into -1 for its callers.
int CardFiller::Lookup(std::string_view name) {
  for (std::size_t i = 0; i < map_.size(); ++i) {
    if (!NamesSource(name, map_[i].first)) continue;
    mapped_seen_[i] = true;
    return map_[i].second;
  }
  return ColumnIndexNamed(columns_, name);
}

std::string CardFiller::Unknown(std::string_view name) const {
  if (!IsUtf8(name)) {
    return "no field is named " + Quoted(name) + "; the text is not UTF-8" +
           std::string(options_.encoding.empty() ? kEncodingHint : "");
  }
  // --check tells the fields once, after the refusals.
  if (options_.check) return "no field is named " + Quoted(name) + " (or pass --ignore-unknown)";
  return NoFieldNamed(columns_, name) + " (or pass --ignore-unknown)";
}

int CardFiller::ColumnFor(std::string_view name, std::size_t where) {
  std::string key(name);
  const auto known = named_.find(key);
  // A cached name returns here, so its repeats are neither refused nor counted again.
  if (known != named_.end()) return known->second;
  int column = Lookup(name);
  found_ = found_ || column >= 0;
  if (column == -1) {
    if (!options_.ignore_unknown) {
      no_field_refused_ = true;
      Refuse(where, Unknown(name));
    } else {
      // Named in a note once the input was read.
      ++passed_count_;
      if (passed_.size() < kMostNamesShown) passed_.push_back(ShownInMessage(name));
      passed_not_utf8_ = passed_not_utf8_ || !IsUtf8(name);
    }
  }
  // From here on a name dropped by a rule and an unknown one look alike: -1, to be skipped.
  column = std::max(column, -1);
  // Names that find no field are as many as an input holds (with
  // --ignore-unknown): only so many are kept, so that memory stays bounded.
  if (named_.size() < kMostNamesKept) named_.emplace(std::move(key), column);
  return column;
}

std::vector<int> CardFiller::HeaderColumns(const std::vector<std::string>& names, std::size_t where,
                                           std::string_view header) {
  // A header of no field at all is a wrong separator or another file,
  // never a file of empty cards.
  bool any = false;
  // This pass uses Lookup, not ColumnFor, so that a header without any field fails with the one
  // message below before single names are refused, counted or cached.
  for (const std::string& name : names) {
    if (Lookup(name) >= 0) any = true;
  }
  if (!any) {
    Fail(0, "no " + name_noun_ + " of the header is a field (the header is " + Quoted(header) +
                "; the fields are " + FieldList(columns_) +
                "); is the separator right? see --delimiter");
  }
  std::vector<int> columns;
  std::vector<bool> named(columns_.size(), false);
  for (const std::string& name : names) {
    // A name looked up before is not counted again by ColumnFor, but each
    // column of it is passed over.
    const bool again = named_.count(name) > 0;
    int column = ColumnFor(name, where);
    if (column == -1 && again && options_.ignore_unknown && !Mapped(name)) {
      ++passed_count_;
      if (passed_.size() < kMostNamesShown) passed_.push_back(ShownInMessage(name));
    }
    if (column >= 0) {
      if (named[column]) {
        Refuse(where, "field " + columns_[column].name + ": named by two columns");
        // Reached only under --check, since Refuse throws otherwise. The first column keeps the
        // field and this one is skipped; the result still has one entry per header name.
        column = -1;
      } else {
        named[column] = true;
      }
    }
    columns.push_back(column);
  }
  return columns;
}

std::vector<std::string> CardFiller::Notes() const {
  std::vector<std::string> notes;
  if (passed_count_ > 0) {
    std::string note = "passed over " + Counted(passed_count_, name_noun_) + ": ";
    for (std::size_t i = 0; i < passed_.size(); ++i) {
      if (i > 0) note.append(", ");
      note.append(passed_[i]);
    }
    if (passed_count_ > passed_.size()) {
      // passed_ holds only the first names while passed_count_ goes on: 12 passed over with 5 kept
      // gives "and 7 more".
      note.append(" and " + std::to_string(passed_count_ - passed_.size()) + " more");
    }
    if (passed_not_utf8_) {
      note.append("; a name is not UTF-8");
      if (options_.encoding.empty()) note.append(kEncodingHint);
    }
    notes.push_back(std::move(note));
  }
  notes.insert(notes.end(), notes_.begin(), notes_.end());
  return notes;
}

// A `where` of 0 means the input as a whole; otherwise it is a line number or, for vCards, the
// number of the card, with line_ giving the line.
std::string CardFiller::Where(std::size_t where) const {
  if (where == 0) return input_ + ": ";
  if (vcards_) {
    return input_ + ": vCard " + std::to_string(where) + " (line " + std::to_string(line_) + "): ";
  }
  return input_ + ":" + std::to_string(where) + ": ";
}

// Returns only under --check, so callers must be able to carry on after it. The mark it sets makes
// End leave the card out; refusals past kMostKept are just counted.
void CardFiller::Refuse(std::size_t where, const std::string& reason) {
  if (!options_.check) Fail(where, reason);
  card_refused_ = true;
  if (refusals_.size() < kMostKept) {
    refusals_.push_back(Where(where) + reason);
  } else {
    ++more_refused_;
  }
}

void CardFiller::Fail(std::size_t where, const std::string& reason) const {
  throw FormatError(Where(where) + reason);
}

void CardFiller::Begin(std::size_t where) {
  where_ = where;
  card_refused_ = false;
  given_.assign(columns_.size(), false);
  // Under --check nothing is inserted, so the size is worked out: 10 cards in the file and 3
  // accepted make 13, or 3 with replace. Otherwise Count already includes the new cards.
  const std::size_t count = options_.check ? (options_.replace ? 0 : file_.cards->Count) +
                                                 static_cast<std::size_t>(added_)
                                           : static_cast<std::size_t>(file_.cards->Count);
  if (count >= static_cast<std::size_t>(CardList::kMaxCount)) {
    Fail(where, "more cards than a card file holds (" + std::to_string(CardList::kMaxCount) + ")");
  }
  // Without this, a field that the card does not give would keep the previous card's value.
  file_.form->Clear();
}

void CardFiller::Put(int column, std::string_view text) {
  Take(static_cast<std::size_t>(column), text);
}

void CardFiller::Put(int column, std::string_view text, std::string_view source) {
  source_ = source;
  Take(static_cast<std::size_t>(column), text);
  source_ = {};
}

std::string CardFiller::FieldLabel(const Column& column) const {
  if (source_.empty()) return "field " + column.name;
  return std::string(source_) + ": field " + column.name;
}

void CardFiller::PutCell(int column, std::string_view text) {
  const auto i = static_cast<std::size_t>(column);
  // A blank cell leaves a number field as Begin cleared it, instead of being read as a number.
  if (IsNumber(columns_[i].kind) && IsBlanks(text)) return;
  Take(i, text);
}

void CardFiller::PutNamed(std::string_view name, std::string_view text) {
  const int column = ColumnFor(name, where_);
  if (column >= 0) PutOnce(column, text);
}

void CardFiller::PutOnce(int column, std::string_view text) {
  const auto i = static_cast<std::size_t>(column);
  if (given_[i]) {
    Refuse(where_, "field " + columns_[i].name + ": given twice");
    return;
  }
  // Set before the cell is looked at, so a blank number cell counts as given and a second value
  // for the field is still refused.
  given_[i] = true;
  PutCell(column, text);
}

// The index is not checked here: a caller has to skip the -1 of ColumnFor, as PutNamed does. An
// empty reason means that the value was taken.
void CardFiller::Take(std::size_t column, std::string_view text) {
  const Column& target = columns_[column];
  std::string reason = ReadValue(*fields_[column], target.kind, text, options_.values, changes_);
  if (reason.empty()) return;
  // The hint is appended only after the comparison, which needs the bare reason, and only when no
  // encoding was named.
  if (reason == kNotUtf8 && options_.encoding.empty()) reason += kEncodingHint;
  Refuse(where_, FieldLabel(target) + ": " + reason);
}

void CardFiller::End() {
  if (card_refused_) return;
  if (!options_.check) {
    // Insert comes first because Get writes the form into the current record, which must by then
    // be the new one.
    file_.cards->Insert();
    file_.form->Get(file_.cards->CurrentRecord());
  }
  ++added_;
}

void CardFiller::Finish() {
  // Steps from the last card on to the first. If none was added to a list that had cards, this
  // undoes the constructor's Prev; a list still empty has nowhere to step.
  if (!options_.check && (had_cards_ || added_ > 0)) file_.cards->Next();
}

}  // namespace vellix::formats
