/*
 * Turns vCards into cards for the import, with at most one value for a column. VcardCardReader
 * takes the vCards one after another, has ContactValues choose and shape the values, and hands
 * them to the CardFiller. ContactValues first lets properties compete for keys, then makes the
 * texts of the winners, and last settles FN and N, where one can stand in for the other.
 * Properties passed over are counted in one map across the whole input, which becomes a single
 * note at the end.
 */
#include "tool/vcard_import.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "tool/card_reader.h"
#include "tool/value_parse.h"
#include "tool/words.h"

namespace vellix::tool {
namespace {

// Newer vCards mark preference with PREF=1, older ones with TYPE=pref; both are taken, while
// PREF=2 by itself counts as not preferred.
bool Preferred(const VcardProperty& property) {
  const std::string* pref = property.Parameter("PREF");
  return (pref != nullptr && *pref == "1") || property.Has("TYPE", "pref");
}

// The non-empty ones of `parts`, in order, between `separator`s.
std::string Joined(const std::vector<std::string_view>& parts, std::string_view separator) {
  std::string out;
  for (const std::string_view part : parts) {
    if (part.empty()) continue;
    if (!out.empty()) out.append(separator);
    out.append(part);
  }
  return out;
}

// A vCard may leave out trailing components, so one past the end of the list reads as empty.
std::string Part(const std::vector<std::string>& parts, std::size_t i) {
  return i < parts.size() ? parts[i] : std::string();
}

// The slot of a TEL: the first of its types that has a field, else the
// plain phone's.
ContactSlot TelSlot(const VcardProperty& property, const ContactMapping& mapping) {
  // The order here decides, not that in the property: TYPE=work,fax goes to the fax field if there
  // is one, else to the work field.
  const std::pair<std::string_view, ContactSlot> kTypes[] = {{"fax", ContactSlot::kFax},
                                                             {"cell", ContactSlot::kCell},
                                                             {"work", ContactSlot::kWorkTel},
                                                             {"home", ContactSlot::kHomeTel}};
  for (const auto& [type, slot] : kTypes) {
    if (property.Has("TYPE", type) && mapping.Column(slot) >= 0) return slot;
  }
  return ContactSlot::kTel;
}

// True for an empty text too, so the callers test the length first.
bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What a field of `slot` takes of the property.
std::string SlotText(ContactSlot slot, const VcardProperty& property,
                     const ContactMapping& mapping) {
  // ORG is a list of units: Works;Sales becomes "Works, Sales".
  if (slot == ContactSlot::kOrg) {
    const std::vector<std::string> parts = Components(property.value);
    return Joined({parts.begin(), parts.end()}, ", ");
  }
  // A BDAY marked VALUE=text is free text and is not taken apart.
  if (slot == ContactSlot::kBday && !property.Has("VALUE", "text")) {
    const std::string_view value = property.value;
    if (mapping.year_bday) {
      // For a field of the year alone, 19850412 gives 1985; a date without its year, such as
      // --0412, falls through to the plain text below.
      if (value.size() >= 4 && AllDigits(value.substr(0, 4)))
        return std::string(value.substr(0, 4));
    } else {
      const std::string* form = property.Parameter("X-VELLIX-FORM");
      // The parameter says which form the date had, so 19850412 becomes 1985-04-12; without it the
      // eight digits stay as they are.
      if (form != nullptr && *form == "YYYY-MM-DD" && value.size() == 8 && AllDigits(value)) {
        return std::string(value.substr(0, 4)) + "-" + std::string(value.substr(4, 2)) + "-" +
               std::string(value.substr(6, 2));
      }
    }
  }
  return UnescapedText(property.value);
}

struct Entry {
  // Points into the card's own properties, so an Entry must not outlive the Vcard or a change to
  // its list.
  const VcardProperty* property;
  bool preferred;
};

}  // namespace

std::vector<ContactValue> ContactValues(const Vcard& card, std::size_t number,
                                        const ContactMapping& mapping,
                                        const std::vector<Column>& columns,
                                        std::map<std::string, std::size_t>& passed) {
  constexpr std::size_t kN = kContactSlots;  // the key of N, beside the slots
  constexpr std::size_t kAdr = kContactSlots + 1;
  // Keys: the slots, N, ADR, then one per column for X-VELLIX- ones.
  std::vector<std::optional<Entry>> winners(kContactSlots + 2 + columns.size());
  const VcardProperty* fn = nullptr;
  const VcardProperty* n = nullptr;
  const auto column = [&](ContactSlot slot) { return mapping.Column(slot); };
  // The first property offered for a key holds it until a preferred one comes; the first preferred
  // one then stays. The loser is counted under its name: of three EMAILs where the second is
  // preferred, the second wins and passed["EMAIL"] grows by 2.
  const auto offer = [&](std::size_t key, const VcardProperty& property) {
    std::optional<Entry>& winner = winners[key];
    const bool preferred = Preferred(property);
    if (!winner) {
      winner = Entry{&property, preferred};
    } else if (preferred && !winner->preferred) {
      ++passed[winner->property->name];
      winner = Entry{&property, preferred};
    } else {
      ++passed[property.name];
    }
  };
  const auto slot_key = [](ContactSlot slot) { return static_cast<std::size_t>(slot); };
  struct Simple {
    std::string_view name;
    ContactSlot slot;
  };
  static constexpr Simple kSimple[] = {
      {"ORG", ContactSlot::kOrg}, {"TITLE", ContactSlot::kTitle}, {"EMAIL", ContactSlot::kEmail},
      {"URL", ContactSlot::kUrl}, {"BDAY", ContactSlot::kBday},   {"NOTE", ContactSlot::kNote},
      {"UID", ContactSlot::kUid},
  };

  for (const VcardProperty& property : card.properties) {
    const std::string& name = property.name;
    // These two describe the vCard itself, so they are skipped without being counted.
    if (name == "VERSION" || name == "PRODID") continue;
    if (property.binary) {
      ++passed[name];
      continue;
    }
    if (name == "FN") {
      // With no field for it, the first FN is set aside and judged at the end, when the other
      // values are known; further ones are counted at once.
      if (column(ContactSlot::kFn) >= 0) {
        offer(slot_key(ContactSlot::kFn), property);
      } else if (fn == nullptr) {
        fn = &property;
      } else {
        ++passed[name];
      }
      continue;
    }
    if (name == "N") {
      // Family and given name share one key, so both come from the same N and two names are not
      // mixed.
      if (column(ContactSlot::kFamily) >= 0 || column(ContactSlot::kGiven) >= 0) {
        offer(kN, property);
      } else if (n == nullptr) {
        n = &property;
      } else {
        ++passed[name];
      }
      continue;
    }
    if (name == "TEL") {
      const ContactSlot slot = TelSlot(property, mapping);
      // TelSlot falls back to the plain phone without asking whether it has a field, hence this
      // test.
      if (column(slot) >= 0) {
        offer(slot_key(slot), property);
      } else {
        ++passed[name];
      }
      continue;
    }
    if (name == "ADR") {
      bool any = false;
      for (const ContactSlot slot :
           {ContactSlot::kStreet, ContactSlot::kLocality, ContactSlot::kRegion, ContactSlot::kCode,
            ContactSlot::kCountry}) {
        any = any || column(slot) >= 0;
      }
      // As with N, one ADR wins as a whole, so the street of one address is not joined to the town
      // of another. A single mapped part is enough to offer it.
      if (any) {
        offer(kAdr, property);
      } else {
        ++passed[name];
      }
      continue;
    }
    const auto simple = std::find_if(std::begin(kSimple), std::end(kSimple),
                                     [&](const Simple& s) { return s.name == name; });
    if (simple != std::end(kSimple)) {
      if (column(simple->slot) >= 0) {
        offer(slot_key(simple->slot), property);
      } else if (simple->slot != ContactSlot::kUid) {
        // A UID without a field is dropped without being counted.
        ++passed[name];
      }
      continue;
    }
    const int extra = mapping.ExtraNamed(name);
    if (extra >= 0) {
      // The column's index follows the slots, N and ADR: column 3 has the key kContactSlots + 5.
      offer(kContactSlots + 2 + static_cast<std::size_t>(extra), property);
    } else {
      ++passed[name];
    }
  }

  // One place per column: a later value for the same column replaces the earlier one, and the
  // result comes out in column order.
  std::vector<std::optional<ContactValue>> values(columns.size());
  const auto give = [&](ContactSlot slot, std::string text, const VcardProperty& property) {
    const int place = column(slot);
    if (place < 0) return;
    values[static_cast<std::size_t>(place)] =
        ContactValue{place, std::move(text), property.name, property.cut, property.line};
  };
  // This loop ends before the keys of N and ADR, whose values have to be split over several slots
  // below.
  for (std::size_t slot = 0; slot < kContactSlots; ++slot) {
    if (!winners[slot]) continue;
    const auto which = static_cast<ContactSlot>(slot);
    give(which, SlotText(which, *winners[slot]->property, mapping), *winners[slot]->property);
  }
  if (winners[kN]) {
    const std::vector<std::string> parts = Components(winners[kN]->property->value);
    give(ContactSlot::kFamily, Part(parts, 0), *winners[kN]->property);
    give(ContactSlot::kGiven, Part(parts, 1), *winners[kN]->property);
  }
  if (winners[kAdr]) {
    // ADR lists box, extended address, street, locality, region, code and country. The first three
    // share the street field, with empty ones left out.
    const std::vector<std::string> parts = Components(winners[kAdr]->property->value);
    const std::string box = Part(parts, 0);
    const std::string extended = Part(parts, 1);
    const std::string street = Part(parts, 2);
    give(ContactSlot::kStreet, Joined({box, extended, street}, ", "), *winners[kAdr]->property);
    give(ContactSlot::kLocality, Part(parts, 3), *winners[kAdr]->property);
    give(ContactSlot::kRegion, Part(parts, 4), *winners[kAdr]->property);
    give(ContactSlot::kCode, Part(parts, 5), *winners[kAdr]->property);
    give(ContactSlot::kCountry, Part(parts, 6), *winners[kAdr]->property);
  }
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::optional<Entry>& winner = winners[kContactSlots + 2 + i];
    if (winner) {
      values[i] =
          ContactValue{static_cast<int>(i), UnescapedText(winner->property->value),
                       winner->property->name, winner->property->cut, winner->property->line};
    }
  }

  // The name where FN and N do not meet their fields.
  if (column(ContactSlot::kFn) >= 0) {
    // An N that won its fields can also supply a missing FN; otherwise the N set aside earlier is
    // used.
    if (winners[kN]) n = winners[kN]->property;
    if (!winners[slot_key(ContactSlot::kFn)] && n != nullptr) {
      const std::vector<std::string> parts = Components(n->value);
      // The components are family, given, additional, prefix and suffix, and are put in spoken
      // order: Family;Given;;Dr.; becomes "Dr. Given Family".
      give(ContactSlot::kFn,
           Joined({Part(parts, 3), Part(parts, 1), Part(parts, 2), Part(parts, 0), Part(parts, 4)},
                  " "),
           *n);
    }
  } else {
    // A set n means that neither family nor given name has a field, and with no FN field either
    // the name went nowhere.
    if (n != nullptr) ++passed["N"];
    if (fn != nullptr) {
      std::vector<std::string> texts(columns.size());
      for (std::size_t i = 0; i < columns.size(); ++i) {
        if (values[i]) texts[i] = values[i]->text;
      }
      // FN is counted as passed over only when it differs from the name DerivedFn makes from the
      // card's other values. This has to come after all of them are in place.
      if (UnescapedText(fn->value) != DerivedFn(mapping, columns, texts, number)) ++passed["FN"];
    }
  }

  std::vector<ContactValue> given;
  for (std::optional<ContactValue>& value : values) {
    if (value) given.push_back(std::move(*value));
  }
  return given;
}

std::string PassedOverMessage(const std::map<std::string, std::size_t>& passed) {
  std::vector<std::pair<std::string, std::size_t>> counts(passed.begin(), passed.end());
  // Largest count first. The map hands the names over in alphabetical order and the sort is
  // stable, so EMAIL 1, PHOTO 3, TZ 1 is listed as PHOTO, EMAIL, TZ with a total of 5.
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
    // Worked out once, since the columns and the rules are the same for every vCard of the input.
    const ContactMapping mapping = MapContacts(cards.Columns(), cards.Options().map_rules);
    VcardReader reader([&in](char* to, std::size_t size) { return in.Read(to, size); });
    Vcard card;
    std::map<std::string, std::size_t> passed;
    cards.CountVcards();
    try {
      for (std::size_t number = 1; reader.Next(card); ++number) {
        // The line is set to the vCard's start before the card begins, then moved to the line of
        // each value, so that messages point at the right place.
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
              // Only this value is refused; the loop goes on with the other values of the card.
              cards.Refuse(number, value.property + ": field " +
                                       cards.Columns()[value.column].name +
                                       ": the value is longer than " +
                                       std::to_string(VcardReader::kMaxLine) +
                                       " bytes (pass --truncate to cut values to their field)");
              continue;
            }
            // Steps back from byte 1024 to the start of a character: if a three-byte character
            // fills bytes 1022 to 1024, bytes 1024 and 1023 are continuation bytes and the cut
            // falls at 1022. A text of 1024 bytes or fewer is kept whole.
            std::size_t end = std::min<std::size_t>(text.size(), 1024);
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
      cards.Fail(0, "line " + std::to_string(error.line()) + ": " + error.what());
    }
    std::string note = PassedOverMessage(passed);
    if (!note.empty()) cards.AddNote(std::move(note));
  }
};

}  // namespace

std::unique_ptr<CardReader> MakeVcardCardReader() {
  return std::make_unique<VcardCardReader>();
}

}  // namespace vellix::tool
