/*
 * Turns the values an import reader hands over into cards: each value is cleaned, parsed into a
 * field of the file's form, and the filled form is copied into a new record of the card list. A
 * reader finds columns by name, then for each card calls Begin, one of the Put methods per value,
 * and End; Finish comes once after the last card. The Put methods all end in Take, and what is
 * refused goes through Refuse, which throws, or with --check keeps the message and marks the card
 * so that End leaves it out.
 */
#include "tool/card_filler.h"

#include <cstring>

#include "tool/commands.h"
#include "tool/field_lookup.h"
#include "tool/transliteration.h"
#include "tool/value_parse.h"

namespace vellix::tool {
namespace {

// True for empty text too. A tab is no blank here, so a number's cell that holds one still reaches
// Take and its control check.
bool IsBlanks(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

// The control character that `text` holds first, as a refusal's words, or
// empty. C1 controls are the UTF-8 of U+0080 to U+009F.
std::string ControlIn(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    unsigned code = 0x100;
    if (c < 0x20 || c == 0x7F) {
      code = c;
    } else if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) code = next;
    }
    if (code == 0x100) continue;
    if (code == '\n' || code == '\r') return "holds a line end";
    if (code == '\t') return "holds a tab";
    if (code == 0) return "holds a NUL";
    char name[48];
    std::snprintf(name, sizeof name, "holds the control character U+%04X", code);
    return name;
  }
  return {};
}

// A quick test before ControlIn, which decides. C2 also leads the harmless U+00A0 to U+00BF, so
// true means only that a closer look is needed.
bool HasControlByte(std::string_view text) {
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x20 || code == 0x7F || code == 0xC2) return true;
  }
  return false;
}

// Each line end (CR, LF, CRLF) and tab as one blank.
void Flatten(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Steps onto the LF while c stays CR, so "a\r\nb" becomes "a b" with one blank.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    out.push_back(c == '\r' || c == '\n' || c == '\t' ? ' ' : c);
  }
}

std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted.append(ShownInMessage(text)).push_back('"');
  return quoted;
}

}  // namespace

CardFiller::CardFiller(CardFile& file, const ImportOptions& options, std::string input)
    : file_(file), options_(options), input_(std::move(input)), columns_(ColumnsOf(*file.form)) {
  // Take uses one index for both fields_ and columns_, so this walk has to follow the order of
  // ColumnsOf.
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

int CardFiller::ColumnFor(std::string_view name, std::size_t where) {
  std::string key(name);
  const auto known = named_.find(key);
  // A kept -1 returns here as well, so with --check a kept unknown name is refused at its first
  // use only.
  if (known != named_.end()) return known->second;
  const int column = ColumnIndexNamed(columns_, name);
  if (column < 0 && !options_.ignore_unknown) {
    Refuse(where, NoFieldNamed(columns_, name) + " (or pass --ignore-unknown)");
  }
  // Names that find no field are as many as an input holds (with
  // --ignore-unknown): only so many are kept, so that memory stays bounded.
  if (named_.size() < kMostNamesKept) named_.emplace(std::move(key), column);
  return column;
}

std::vector<int> CardFiller::HeaderColumns(const std::vector<std::string>& names,
                                           std::size_t where) {
  std::vector<int> columns;
  std::vector<bool> named(columns_.size(), false);
  for (const std::string& name : names) {
    int column = ColumnFor(name, where);
    if (column >= 0) {
      if (named[column]) {
        Refuse(where, "field " + columns_[column].name + ": named by two columns");
        // Reached only with --check, as Refuse throws otherwise. The entry is still pushed, so
        // that the result has one entry per header cell.
        column = -1;
      } else {
        named[column] = true;
      }
    }
    columns.push_back(column);
  }
  return columns;
}

std::string CardFiller::Where(std::size_t where) const {
  if (where == 0) return input_ + ": ";
  return input_ + ":" + std::to_string(where) + ": ";
}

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
  throw CommandError(Where(where) + reason);
}

void CardFiller::Begin(std::size_t where) {
  where_ = where;
  card_refused_ = false;
  given_.assign(columns_.size(), false);
  // With --check the list never grows, so the cards counted so far are added by hand: 10 old cards
  // and 5 accepted make 15, or 5 with --replace.
  const std::size_t count = options_.check ? (options_.replace ? 0 : file_.cards->Count) +
                                                 static_cast<std::size_t>(added_)
                                           : static_cast<std::size_t>(file_.cards->Count);
  if (count >= static_cast<std::size_t>(CardList::kMaxCount)) {
    Fail(where, "more cards than a card file holds (" + std::to_string(CardList::kMaxCount) + ")");
  }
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
  if (IsNumber(columns_[i].kind) && IsBlanks(text)) return;
  Take(i, text);
}

void CardFiller::PutNamed(std::string_view name, std::string_view text) {
  const int column = ColumnFor(name, where_);
  if (column >= 0) PutOnce(column, text);
}

// The column is marked before its text is looked at, so a blank cell counts as given and a second
// value for it is refused. Put and PutCell do not mark it.
void CardFiller::PutOnce(int column, std::string_view text) {
  const auto i = static_cast<std::size_t>(column);
  if (given_[i]) {
    Refuse(where_, "field " + columns_[i].name + ": given twice");
    return;
  }
  given_[i] = true;
  PutCell(column, text);
}

// The steps run in order: controls, transliteration, decimal comma, parsing. `text` is moved on to
// each changed copy, so those strings are declared at function level to outlive PutValue.
void CardFiller::Take(std::size_t column, std::string_view text) {
  const Column& target = columns_[column];
  if (HasControlByte(text)) {
    if (options_.flatten) {
      Flatten(text, scratch_);
      text = scratch_;
    }
    // Checked after flattening too, since that replaces only line ends and tabs; a NUL is still
    // refused.
    if (std::string control = ControlIn(text); !control.empty()) {
      Refuse(where_, FieldLabel(target) + ": " + Quoted(text) + " " + control);
      return;
    }
  }
  std::string transliterated;
  if (options_.transliterate && target.kind == FieldKind::kString &&
      TransliterateToCp437(text, transliterated)) {
    ++transliterated_;
    text = transliterated;
  }
  std::string decimal;
  // "3,5" becomes "3.5"; "1.234,5" and "1,234,567" go to PutValue unchanged.
  if (decimal_comma_ && target.kind == FieldKind::kReal && text.find('.') == std::string::npos) {
    const std::size_t comma = text.find(',');
    if (comma != std::string_view::npos && text.find(',', comma + 1) == std::string_view::npos) {
      decimal.assign(text);
      decimal[comma] = '.';
      text = decimal;
    }
  }
  std::string reason = PutValue(*fields_[column], target.kind, text);
  if (reason.empty()) return;
  if (reason == kNotUtf8 && options_.encoding.empty()) {
    reason += "; name its encoding with --encoding (spreadsheets often write cp1252)";
  }
  Refuse(where_, FieldLabel(target) + ": " + reason);
}

void CardFiller::End() {
  if (card_refused_) return;
  if (!options_.check) {
    // Insert comes first, as the form is then copied into the record that is current.
    file_.cards->Insert();
    file_.form->Get(file_.cards->CurrentRecord());
  }
  ++added_;
}

void CardFiller::Finish() {
  if (!options_.check && (had_cards_ || added_ > 0)) file_.cards->Next();
}

}  // namespace vellix::tool
