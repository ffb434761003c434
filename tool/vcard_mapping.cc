/*
 * Decides which column feeds which vCard property, and forms the two values that need more than a
 * copy: a derived FN and a birthday date. MapContacts fills one mapping in passes, each seeing
 * what the earlier ones took: the user's rules, then the field names, then the release of half an
 * N, and last an X-VELLIX- name for each column still free. The flags in `taken` carry this from
 * pass to pass, so a column ends with either a slot or an extra name. DerivedFn and BdayDate keep
 * no state and work on the values of a single card.
 */
#include "tool/vcard_mapping.h"

#include <algorithm>
#include <initializer_list>

#include "forms/field_kind.h"
#include "tool/commands.h"
#include "tool/field_lookup.h"
#include "tool/value_parse.h"
#include "tool/words.h"

namespace vellix::tool {
namespace {

// One row of the table that serves both rules (`key`) and field names (`names`). SlotKey finds a
// row by its position but MapContacts by the slot it holds, so a new slot needs its row at the
// place of its enum value, and kContactSlots raised with it.
struct SlotNames {
  ContactSlot slot;
  std::string_view key;
  std::initializer_list<std::string_view> names;
};

// In ContactSlot's order.
const std::array<SlotNames, kContactSlots> kSlots = {{
    {ContactSlot::kFn, "FN", {"Name", "Full name", "Fullname"}},
    {ContactSlot::kFamily, "N.family", {"Last name", "Surname", "Family name"}},
    {ContactSlot::kGiven, "N.given", {"First name", "Given name"}},
    {ContactSlot::kOrg, "ORG", {"Company", "Organisation", "Organization"}},
    {ContactSlot::kTitle, "TITLE", {"Job", "Job title", "Position"}},
    {ContactSlot::kTel, "TEL", {"Phone", "Telephone", "Tel"}},
    {ContactSlot::kCell, "TEL.cell", {"Mobile", "Cell"}},
    {ContactSlot::kFax, "TEL.fax", {"Fax"}},
    {ContactSlot::kWorkTel, "TEL.work", {"Work phone"}},
    {ContactSlot::kHomeTel, "TEL.home", {"Home phone"}},
    {ContactSlot::kEmail, "EMAIL", {"E-mail", "Email", "Mail"}},
    {ContactSlot::kUrl, "URL", {"Web", "Homepage", "Website", "URL"}},
    {ContactSlot::kStreet, "ADR.street", {"Street", "Address"}},
    {ContactSlot::kLocality, "ADR.locality", {"Town", "City"}},
    {ContactSlot::kRegion, "ADR.region", {"Region", "State", "County"}},
    {ContactSlot::kCode, "ADR.code", {"Postcode", "Zip", "Postal code"}},
    {ContactSlot::kCountry, "ADR.country", {"Country"}},
    {ContactSlot::kBday, "BDAY", {"Born", "Birthday", "Birth"}},
    {ContactSlot::kNote, "NOTE", {"Note", "Notes", "Comment", "Remarks"}},
    {ContactSlot::kUid, "UID", {"UID"}},
}};

// Both limits must be there and enclose four-digit numbers only: 1900 to 2100 passes, 0 to 2100
// does not, as its minimum is below 1000.
bool IsYearField(const Column& column) {
  if (!IsTypedWholeNumber(column.kind)) return false;
  const std::optional<int32_t> min = MemberOf(*column.field, "min");
  const std::optional<int32_t> max = MemberOf(*column.field, "max");
  return min && max && *min >= 1000 && *max <= 9999 && *min <= *max;
}

// Whether the field may take the slot by its name: a birthday must be text
// or a year, since any other number would make no date.
bool FitsByName(ContactSlot slot, const Column& column) {
  return slot != ContactSlot::kBday || !IsNumber(column.kind) || IsYearField(column);
}

// A character of several bytes gives one dash, from its first byte, as the loop drops the bytes
// after it: "Größe 2" becomes "X-VELLIX-GR--E-2". Different names can meet in one result;
// MapContacts numbers them apart.
std::string ExtraName(std::string_view name) {
  std::string out = "X-VELLIX-";
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = AsciiUpper(name[i]);
    const auto code = static_cast<unsigned char>(c);
    if (code >= 0x80 && code < 0xC0) continue;  // the rest of a UTF-8 character
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    out.push_back(kept ? c : '-');
  }
  return out;
}

}  // namespace

std::string_view SlotKey(ContactSlot slot) {
  return kSlots[static_cast<std::size_t>(slot)].key;
}

int ContactMapping::ExtraNamed(std::string_view name) const {
  for (std::size_t i = 0; i < extra.size(); ++i) {
    // Columns that have a slot keep an empty entry here, which must not match even an empty
    // `name`.
    if (!extra[i].empty() && extra[i] == name) return static_cast<int>(i);
  }
  return -1;
}

ContactMapping MapContacts(const std::vector<Column>& columns,
                           const std::vector<std::string>& rules) {
  ContactMapping mapping;
  mapping.column.fill(-1);
  // A slot is ruled as soon as a rule names it, even one that gives it no field; a column is taken
  // once a slot has it.
  std::array<bool, kContactSlots> ruled{};
  std::vector<bool> taken(columns.size(), false);
  for (const std::string& rule : rules) {
    // The first equals sign splits the rule, so a field name may contain others: "NOTE=a=b" means
    // the field "a=b".
    const std::size_t equals = rule.find('=');
    const std::string shown = "--map " + ShownInMessage(rule);
    if (equals == std::string::npos) throw CommandError(shown + ": not PROPERTY=FIELD");
    const std::string_view key = std::string_view(rule).substr(0, equals);
    const std::string_view name = std::string_view(rule).substr(equals + 1);
    const auto slot = std::find_if(kSlots.begin(), kSlots.end(), [&](const SlotNames& s) {
      return SameIgnoringCase(s.key, key);
    });
    if (slot == kSlots.end()) throw CommandError(shown + ": no such property");
    const auto index = static_cast<std::size_t>(slot->slot);
    if (ruled[index]) throw CommandError(shown + ": " + std::string(slot->key) + " given twice");
    ruled[index] = true;
    // The slot stays ruled with column -1, so the pass over the names skips it. After "NOTE=", a
    // field called Note becomes X-VELLIX-NOTE.
    if (name.empty()) continue;
    const int found = ColumnIndexNamed(columns, name);
    if (found < 0) throw CommandError(shown + ": " + NoFieldNamed(columns, name));
    const auto place = static_cast<std::size_t>(found);
    if (taken[place]) throw CommandError(shown + ": field " + columns[place].name + " given twice");
    taken[place] = true;
    mapping.column[index] = static_cast<int>(place);
  }
  for (const SlotNames& slot : kSlots) {
    const auto index = static_cast<std::size_t>(slot.slot);
    if (ruled[index]) continue;
    // The first free column wins, whichever of the slot's names it has: with Tel before Phone in
    // the form, TEL takes Tel, and Phone becomes X-VELLIX-PHONE.
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (taken[i] || !FitsByName(slot.slot, columns[i])) continue;
      const bool named = std::any_of(slot.names.begin(), slot.names.end(), [&](std::string_view n) {
        return SameIgnoringCase(n, columns[i].name);
      });
      if (!named) continue;
      mapping.column[index] = static_cast<int>(i);
      taken[i] = true;
      break;
    }
  }
  // N is both its parts or none, by name; a rule may give one alone.
  const auto family = static_cast<std::size_t>(ContactSlot::kFamily);
  const auto given = static_cast<std::size_t>(ContactSlot::kGiven);
  for (const auto& [one, other] : {std::pair{family, given}, std::pair{given, family}}) {
    // A rule on either part lets the other stand alone: after "N.given=", a Last name field still
    // gives the family name. With no such rule, a lone Last name is released, and clearing its
    // taken flag is what gets it an X-VELLIX- name below.
    if (!ruled[one] && mapping.column[one] >= 0 && mapping.column[other] < 0 && !ruled[other]) {
      taken[static_cast<std::size_t>(mapping.column[one])] = false;
      mapping.column[one] = -1;
    }
  }
  const int bday = mapping.Column(ContactSlot::kBday);
  if (bday >= 0) {
    // Goes by the kind alone. A rule does not pass through FitsByName and may name a whole number
    // field of any range, so the writer still checks each value for four digits.
    mapping.year_bday = IsTypedWholeNumber(columns[static_cast<std::size_t>(bday)].kind);
  }

  mapping.extra.resize(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (taken[i]) continue;
    const std::string base = ExtraName(columns[i].name);
    std::string name = base;
    // Every attempt is compared with all names given so far, so a numbered name cannot clash with
    // an earlier one. "Shoe size" and then "Shoe-size" give X-VELLIX-SHOE-SIZE and
    // X-VELLIX-SHOE-SIZE-2.
    for (int repeat = 2; mapping.ExtraNamed(name) >= 0; ++repeat) {
      name = base + "-" + std::to_string(repeat);
    }
    mapping.extra[i] = std::move(name);
  }
  return mapping;
}

// `values` must run parallel to `columns`. An empty or unmapped part of N is left out along with
// its blank, so a family name alone stands without a leading space.
std::string DerivedFn(const ContactMapping& mapping, const std::vector<Column>& columns,
                      const std::vector<std::string>& values, std::size_t number) {
  const int given = mapping.Column(ContactSlot::kGiven);
  const int family = mapping.Column(ContactSlot::kFamily);
  std::string fn;
  for (const int column : {given, family}) {
    if (column < 0 || values[static_cast<std::size_t>(column)].empty()) continue;
    if (!fn.empty()) fn.push_back(' ');
    fn.append(values[static_cast<std::size_t>(column)]);
  }
  if (!fn.empty()) return fn;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (!IsNumber(columns[i].kind) && !values[i].empty()) return values[i];
  }
  return std::to_string(number);
}

// The length selects the form, so the fixed positions read below exist. "1980-05-17" gives
// "19800517" with `dashed` set, "1980-05" stays as it is, and "1980-13" gives an empty string for
// its month.
std::string BdayDate(std::string_view value, bool& dashed) {
  dashed = false;
  const auto digits = [&](std::size_t from, std::size_t count) {
    return value.size() >= from + count &&
           std::all_of(value.begin() + static_cast<std::ptrdiff_t>(from),
                       value.begin() + static_cast<std::ptrdiff_t>(from + count),
                       [](char c) { return c >= '0' && c <= '9'; });
  };
  // Reads two characters as a number without checking them; the callers test them with `digits`
  // first.
  const auto number = [&](std::size_t from) {
    return (value[from] - '0') * 10 + (value[from + 1] - '0');
  };
  const auto month_day = [&](std::size_t month, std::size_t day) {
    const int m = number(month);
    const int d = number(day);
    return m >= 1 && m <= 12 && d >= 1 && d <= 31;
  };
  if (value.size() == 4 && digits(0, 4)) return std::string(value);
  if (value.size() == 7 && digits(0, 4) && value[4] == '-' && digits(5, 2)) {
    const int m = number(5);
    return m >= 1 && m <= 12 ? std::string(value) : std::string();
  }
  if (value.size() == 8 && digits(0, 8)) {
    return month_day(4, 6) ? std::string(value) : std::string();
  }
  if (value.size() == 6 && value.substr(0, 2) == "--" && digits(2, 4)) {
    return month_day(2, 4) ? std::string(value) : std::string();
  }
  if (value.size() == 10 && digits(0, 4) && value[4] == '-' && digits(5, 2) && value[7] == '-' &&
      digits(8, 2) && month_day(5, 8)) {
    dashed = true;
    std::string date(value.substr(0, 4));
    date.append(value.substr(5, 2));
    date.append(value.substr(8, 2));
    return date;
  }
  return {};
}

}  // namespace vellix::tool
