/*
 * Turns parsed vCards into values for a form's fields and feeds them to the import card by card.
 * One mapping serves the whole input; for each vCard that is no group, properties first compete
 * for keys, the winners then write their texts into one place per column, the full name is
 * settled, and the values are moved out in column order. What finds no field is tallied by name in
 * a map shared by all cards of the input and ends up in one note. During a reading, pointers lead
 * into the card's property list, so the card must stay alive and unchanged until its values are
 * out.
 */
#include "formats/vcard_import.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "formats/card_reader.h"
#include "formats/value_parse.h"
#include "formats/words.h"

namespace vellix::formats {
namespace {

bool Preferred(const VcardProperty& property) {
  // Only the exact value "1" counts: PREF=2 is treated like no PREF at all, so the first such
  // property in the card still wins.
  const std::string* pref = property.Parameter("PREF");
  return (pref != nullptr && *pref == "1") || property.Has("TYPE", "pref");
}

// The non-empty ones of `parts`, in order, between `separator`s.
std::string Joined(const std::vector<std::string_view>& parts, std::string_view separator) {
  std::string out;
  for (const std::string_view part : parts) {
    // Skipping empty parts keeps separators from doubling: "Ann", "", "Lee" with a space gives
    // "Ann Lee".
    if (part.empty()) continue;
    if (!out.empty()) out.append(separator);
    out.append(part);
  }
  return out;
}

// A vCard may leave out trailing parts of N or ADR, so a part past the end reads as empty and not
// as an error.
std::string Part(const std::vector<std::string>& parts, std::size_t i) {
  return i < parts.size() ? parts[i] : std::string();
}

// The row that a TEL or EMAIL goes to: the first of its types that has a
// field, else the plain one.
const ContactProperty* TypedRow(const VcardProperty& property, const ContactMapping& mapping) {
  const ContactProperty* plain = nullptr;
  // Table order decides between several types: a TEL with both work and cell goes to the cell row
  // if that has a field, since it stands earlier, and to the work row only when cell has none. The
  // plain row comes back even when it has no field, so the caller must still check its column.
  for (const ContactProperty& row : ContactProperties()) {
    if (row.property != property.name) continue;
    if (row.type.empty()) {
      plain = &row;
    } else if (property.Has("TYPE", row.type) && mapping.Column(row.slot) >= 0) {
      return &row;
    }
  }
  return plain;
}

bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool StartsIgnoringCase(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && SameIgnoringCase(text.substr(0, start.size()), start);
}

// A tel: URI as a number: the prefix and the URI's parameters left out,
// an extension kept as " x12".
std::string PhoneNumber(std::string text) {
  if (!StartsIgnoringCase(text, "tel:")) return text;
  // Traced for "tel:+1-201;ext=12": the prefix goes, the first semicolon is at 6, the parameter
  // "ext=12" gives " x12", and the result is "+1-201 x12". Other parameters are dropped, and of
  // several ext= the last one counts.
  text.erase(0, 4);
  const std::size_t semicolon = text.find(';');
  if (semicolon == std::string::npos) return text;
  std::string extension;
  for (std::size_t at = semicolon; at != std::string::npos;) {
    const std::size_t next = text.find(';', at + 1);
    const std::string_view parameter = std::string_view(text).substr(
        at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    if (StartsIgnoringCase(parameter, "ext=")) extension = " x" + std::string(parameter.substr(4));
    at = next;
  }
  return text.substr(0, semicolon) + extension;
}

// A birthday without its year: Apple's X-APPLE-OMIT-YEAR, or --MM-DD.
bool YearOmitted(const VcardProperty& property) {
  // The parameter's mere presence is enough; the year it holds is not compared with the one in the
  // value.
  return property.Parameter("X-APPLE-OMIT-YEAR") != nullptr ||
         std::string_view(property.value).substr(0, 2) == "--";
}

// What a field of `slot` takes of the property; nullopt for nothing (a
// birthday without its year, for a year field).
std::optional<std::string> SlotText(ContactSlot slot, const VcardProperty& property,
                                    const ContactMapping& mapping) {
  if (slot == ContactSlot::kOrg) {
    // Components works on the value as it stands in the card, before unescaping, so that escaped
    // separators can be told from real ones. Empty units vanish in the join.
    const std::vector<std::string> parts = Components(property.value);
    return Joined({parts.begin(), parts.end()}, ", ");
  }
  if (PropertyOf(slot).property == "TEL") return PhoneNumber(UnescapedText(property.value));
  // A birthday marked VALUE=text is free text and skips the date handling, going to the unescaping
  // at the end.
  if (slot == ContactSlot::kBday && !property.Has("VALUE", "text")) {
    const std::string_view value = property.value;
    if (mapping.year_bday) {
      if (YearOmitted(property)) return std::nullopt;
      // The first four digits serve both notations: "19850412" and "1985-04-12" give "1985". A
      // value that doesn't start with four digits falls through and is handed on as text.
      if (value.size() >= 4 && AllDigits(value.substr(0, 4)))
        return std::string(value.substr(0, 4));
    } else {
      // The two forms are the strings that BdayDate reports when it takes dashes out, so this must
      // be changed together with it: "19850412" becomes "1985-04-12" again, and "--0412" becomes
      // "--04-12". Without the parameter the value stays as it is.
      const std::string* form = property.Parameter("X-VELLIX-FORM");
      if (form != nullptr && *form == "YYYY-MM-DD" && value.size() == 8 && AllDigits(value)) {
        return std::string(value.substr(0, 4)) + "-" + std::string(value.substr(4, 2)) + "-" +
               std::string(value.substr(6, 2));
      }
      if (form != nullptr && *form == "--MM-DD" && value.size() == 6 &&
          value.substr(0, 2) == "--") {
        return "--" + std::string(value.substr(2, 2)) + "-" + std::string(value.substr(4, 2));
      }
      if (property.Parameter("X-APPLE-OMIT-YEAR") != nullptr) {
        // 1604-08-15 or 16040815.
        if (value.size() == 10 && value[4] == '-' && value[7] == '-') {
          return "--" + std::string(value.substr(5, 2)) + "-" + std::string(value.substr(8, 2));
        }
        if (value.size() == 8 && AllDigits(value)) {
          return "--" + std::string(value.substr(4, 2)) + "-" + std::string(value.substr(6, 2));
        }
      }
    }
  }
  return UnescapedText(property.value);
}

// A property that currently holds a key. The pointer leads into the card's property list, and the
// preference is kept so that later rivals can be measured against it.
struct Entry {
  const VcardProperty* property;
  bool preferred;
};

// The key of a row among the winners: the first row of its property for
// N and ADR, its own otherwise.
std::size_t KeyOf(const ContactProperty& row) {
  // All five parts of N share the key of kFamily and all seven of ADR that of kBox, so one whole N
  // or ADR wins and parts of two addresses are never mixed.
  if (row.part < 0) return static_cast<std::size_t>(row.slot);
  for (const ContactProperty& other : ContactProperties()) {
    if (other.property == row.property) return static_cast<std::size_t>(other.slot);
  }
  return static_cast<std::size_t>(row.slot);
}

// Gives the first row of a property, which for TEL and EMAIL is the plain one; TypedRow does the
// choice among the typed rows.
const ContactProperty* RowNamed(std::string_view property) {
  for (const ContactProperty& row : ContactProperties()) {
    if (row.property == property) return &row;
  }
  return nullptr;
}

// One vCard read into the values of the columns: first each property is
// offered to what takes it (the winners, by key: the slots, N and ADR at
// their first row, then one per column for X-VELLIX- ones), then the
// winners give their values, then the name is made up where FN and N do
// not meet their fields.
class ContactReading {
 public:
  ContactReading(const ContactMapping& mapping, const std::vector<Column>& columns,
                 std::map<std::string, std::size_t>& passed)
      : mapping_(mapping),
        columns_(columns),
        passed_(passed),
        winners_(kContactSlots + columns.size()),
        values_(columns.size()) {}

  void Choose(const Vcard& card) {
    // The card's own order matters here, since among equals the first property offered keeps its
    // key.
    for (const VcardProperty& property : card.properties) Choose(property);
  }

  void Give() {
    for (const ContactProperty& row : ContactProperties()) {
      // The rows of N and ADR look up the same winner, each then taking its own part of it.
      const std::optional<Entry>& winner = winners_[KeyOf(row)];
      if (winner) Give(row, *winner->property);
    }
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      const std::optional<Entry>& winner = winners_[kContactSlots + i];
      if (winner) {
        values_[i] =
            ContactValue{static_cast<int>(i), UnescapedText(winner->property->value),
                         winner->property->name, winner->property->cut, winner->property->line};
      }
    }
  }

  // Must run after Give, because it compares with the values the fields received. With a name
  // field, a card without a winning FN gets its full name from N; without a name field, the only
  // question is whether an N or FN is lost and must be counted.
  void Name(std::size_t number) {
    if (ColumnOf(ContactSlot::kFn) >= 0) {
      // N stands among the winners when one of its parts has a field; otherwise Choose kept it in
      // n_.
      const std::optional<Entry>& n = winners_[static_cast<std::size_t>(ContactSlot::kFamily)];
      if (n) n_ = n->property;
      if (!winners_[kFnKey] && n_ != nullptr) {
        const std::vector<std::string> parts = Components(n_->value);
        // The parts of N are stored family first, so they are picked out of order:
        // "Lee;Ann;Marie;Dr.;Jr." gives "Dr. Ann Marie Lee Jr.".
        Put(ContactSlot::kFn,
            Joined({Part(parts, 3), Part(parts, 1), Part(parts, 2), Part(parts, 0), Part(parts, 4)},
                   " "),
            *n_);
      }
      return;
    }
    // Here n_ is set only when no part of N has a field, so the whole property is lost.
    if (n_ != nullptr) ++passed_["N"];
    if (fn_ == nullptr) return;
    std::vector<std::string> texts(columns_.size());
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (values_[i]) texts[i] = values_[i]->text;
    }
    // FN counts as lost only when it says more than the fields do. With Ann and Lee in the name
    // fields, "Ann Lee" is not counted, but "Dr. Ann Lee" is.
    if (UnescapedText(fn_->value) != DerivedFn(mapping_, columns_, texts, number)) ++passed_["FN"];
  }

  void Keys(const Vcard& card, std::vector<int>& keys) const {
    keys.assign(card.properties.size(), -1);
    for (std::size_t key = 0; key < winners_.size(); ++key) {
      if (!winners_[key]) continue;
      // The index comes from pointer subtraction, so `card` must be the very object given to
      // Choose. A property held only in fn_ or n_ won no key and stays at -1.
      const auto index = static_cast<std::size_t>(winners_[key]->property - card.properties.data());
      keys[index] = static_cast<int>(key);
    }
  }

  std::vector<ContactValue> Values() {
    std::vector<ContactValue> given;
    for (std::optional<ContactValue>& value : values_) {
      // The values are moved out, so this is the last step of a reading and can be called just
      // once.
      if (value) given.push_back(std::move(*value));
    }
    return given;
  }

 private:
  static constexpr std::size_t kFnKey = static_cast<std::size_t>(ContactSlot::kFn);

  int ColumnOf(ContactSlot slot) const { return mapping_.Column(slot); }

  void Offer(std::size_t key, const VcardProperty& property) {
    std::optional<Entry>& winner = winners_[key];
    const bool preferred = Preferred(property);
    if (!winner) {
      // Only a preferred property displaces a holder, and only one that isn't preferred itself.
      // With three TELs for one key, the last two with PREF=1, the second wins and TEL is counted
      // twice.
      winner = Entry{&property, preferred};
    } else if (preferred && !winner->preferred) {
      ++passed_[winner->property->name];
      winner = Entry{&property, preferred};
    } else {
      ++passed_[property.name];
    }
  }

  void Choose(const VcardProperty& property) {
    const std::string& name = property.name;
    if (name == "VERSION" || name == "PRODID") return;
    if ((name == "KIND" || name == "X-ADDRESSBOOKSERVER-KIND") &&
        StartsIgnoringCase(property.value, "individual")) {
      return;
    }
    // Tested before the table, so that a binary value is counted even where its property has a
    // field.
    if (property.binary) {
      ++passed_[name];
    } else if (name == "FN") {
      if (ColumnOf(ContactSlot::kFn) >= 0) {
        Offer(kFnKey, property);
      } else if (fn_ == nullptr) {
        // Without a name field the first FN is held back uncounted; Name decides about it once the
        // other values are known.
        fn_ = &property;
      } else {
        ++passed_[name];
      }
    } else if (const ContactProperty* row = RowNamed(name); row != nullptr && row->part >= 0) {
      // One mapped part is enough for the whole property to compete; Give later counts the parts
      // that have no field.
      if (mapping_.AnyPart(name)) {
        Offer(KeyOf(*row), property);
      } else if (name == "N" && n_ == nullptr) {
        n_ = &property;
      } else {
        ++passed_[name];
      }
    } else if (row != nullptr) {
      // Not null here: every property in the table has a row without a type, which TypedRow falls
      // back on.
      row = TypedRow(property, mapping_);
      if (ColumnOf(row->slot) >= 0) {
        Offer(KeyOf(*row), property);
      } else {
        ++passed_[name];
      }
    } else if (const int extra = mapping_.ExtraNamed(name); extra >= 0) {
      Offer(kContactSlots + static_cast<std::size_t>(extra), property);
    } else {
      ++passed_[name];
    }
  }

  void Put(ContactSlot slot, std::string text, const VcardProperty& property) {
    const int place = ColumnOf(slot);
    if (place < 0) return;
    // A later call for the same column replaces the earlier value.
    values_[static_cast<std::size_t>(place)] =
        ContactValue{place, std::move(text), property.name, property.cut, property.line};
  }

  // The row's value of the property that won it (a part of N's or ADR's).
  void Give(const ContactProperty& row, const VcardProperty& property) {
    if (row.part < 0) {
      std::optional<std::string> text = SlotText(row.slot, property, mapping_);
      if (text) {
        Put(row.slot, std::move(*text), property);
      } else {
        // The property had won its key, yet it has nothing for the field, so it is counted here
        // and not in Offer.
        ++passed_[property.name];
      }
      return;
    }
    const std::vector<std::string> parts = Components(property.value);
    std::string part = Part(parts, static_cast<std::size_t>(row.part));
    if (ColumnOf(row.slot) >= 0) {
      // An empty part is still put, so the field receives an explicit empty text; only a part
      // without a field has to hold something to be worth counting.
      Put(row.slot, std::move(part), property);
    } else if (!part.empty()) {
      ++passed_[std::string(row.key)];
    }
  }

  const ContactMapping& mapping_;
  const std::vector<Column>& columns_;
  std::map<std::string, std::size_t>& passed_;
  std::vector<std::optional<Entry>> winners_;
  std::vector<std::optional<ContactValue>> values_;
  // FN and N where no field takes them, for the name.
  const VcardProperty* fn_ = nullptr;
  const VcardProperty* n_ = nullptr;
};

}  // namespace

bool IsGroup(const Vcard& card) {
  return std::any_of(card.properties.begin(), card.properties.end(), [](const VcardProperty& p) {
    // The prefix test together with the length of 5 makes this a comparison of the whole value
    // that ignores case.
    return (p.name == "KIND" || p.name == "X-ADDRESSBOOKSERVER-KIND") &&
           StartsIgnoringCase(p.value, "group") && p.value.size() == 5;
  });
}

std::vector<ContactValue> ContactValues(const Vcard& card, std::size_t number,
                                        const ContactMapping& mapping,
                                        const std::vector<Column>& columns,
                                        std::map<std::string, std::size_t>& passed,
                                        std::vector<int>* keys) {
  // The order is fixed: Give needs the winners of Choose, Name needs the texts of Give, and Values
  // empties the reading.
  ContactReading reading(mapping, columns, passed);
  reading.Choose(card);
  reading.Give();
  if (keys != nullptr) reading.Keys(card, *keys);
  reading.Name(number);
  return reading.Values();
}

std::string PassedOverMessage(const std::map<std::string, std::size_t>& passed) {
  std::vector<std::pair<std::string, std::size_t>> counts(passed.begin(), passed.end());
  // The map delivers names in order and the stable sort keeps that order among equal counts: FN 1,
  // PHOTO 5, TEL 5 becomes "5 PHOTO, 5 TEL, 1 FN".
  std::stable_sort(counts.begin(), counts.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::size_t total = 0;
  std::string list;
  for (const auto& [name, count] : counts) {
    total += count;
    if (!list.empty()) list.append(", ");
    list.append(std::to_string(count) + " " + ShownInMessage(name));
  }
  if (total == 0) return {};
  return Counted(total, "value") + " had no field: " + list;
}

namespace {

// vCards as cards for the import: each vCard one card, its place in the
// input (1, 2, ...) the place in messages.
class VcardCardReader : public CardReader {
 public:
  void Read(TextLines& in, CardFiller& cards) override {
    const ContactMapping mapping = MapContacts(cards.Columns(), cards.Options().map_rules);
    VcardReader reader([&in](char* to, std::size_t size) { return in.Read(to, size); });
    Vcard card;
    std::map<std::string, std::size_t> passed;
    std::size_t groups = 0;
    cards.CountVcards();
    try {
      // The number advances for groups too, so messages keep to places in the input: a contact, a
      // group and a contact are numbered 1, 2 and 3.
      for (std::size_t number = 1; reader.Next(card); ++number) {
        if (IsGroup(card)) {
          ++groups;
          continue;
        }
        cards.AtLine(card.line);
        cards.Begin(number);
        for (const ContactValue& value :
             ContactValues(card, number, mapping, cards.Columns(), passed)) {
          cards.AtLine(value.line);
          std::string_view text = value.text;
          if (value.cut) {
            // What was kept of it would be refused for its length, a
            // wrong one; with --truncate its start is taken, cut where a
            // character begins.
            if (!cards.Options().values.truncate) {
              cards.Refuse(number, value.property + ": field " +
                                       cards.Columns()[value.column].name +
                                       ": the value is longer than " +
                                       std::to_string(VcardReader::kMaxLine) +
                                       " bytes (pass --truncate to cut values to their field)");
              // Only this value is left out; the card's remaining values are still put.
              continue;
            }
            std::size_t end = std::min<std::size_t>(text.size(), 1024);
            // Bytes of the form 10xxxxxx continue a UTF-8 character. If "é" lies at bytes 1023 and
            // 1024, the end steps back to 1023 and the whole character is dropped. A text of at
            // most 1024 bytes is kept entire.
            while (end > 0 && end < text.size() &&
                   (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
              --end;
            }
            text = text.substr(0, end);
          }
          cards.Put(value.column, text, value.property);
        }
        cards.End();
      }
    } catch (const VcardError& error) {
      // The reader advances only between cards, so a parse error from it finds no card half
      // filled, and the cards before it have already been ended.
      cards.Fail(0, "line " + std::to_string(error.line()) + ": " + error.what());
    }
    if (groups > 0) {
      cards.AddNote(Counted(groups, "group") + " passed over");
    }
    std::string note = PassedOverMessage(passed);
    if (!note.empty()) cards.AddNote(std::move(note));
  }
};

}  // namespace

std::unique_ptr<CardReader> MakeVcardCardReader() {
  return std::make_unique<VcardCardReader>();
}

}  // namespace vellix::formats
