// Which field of a card gives which vCard property, the same both ways: the
// export writes a card's fields as properties by this mapping, the import
// takes properties back into the fields by it. The table of
// ContactProperties is the whole of it: each row one property, or one TYPE
// of TEL or EMAIL, or one part of N or ADR, with its --map key and the
// field names that take it in English, German, French, Spanish, Italian,
// Dutch, Swedish, Danish and Norwegian.
//
// A field takes a row by its name, found as every name is
// (formats/field_lookup.h); of the fields whose names fit a row, the first in
// form order takes it, and the rows choose in table order. N's family and
// given name are both mapped by name or neither. A birthday is a string
// field, or an integer or padded field whose range lies within 1000 to
// 9999 (a year).
// Every other field, and every later field whose name fits a property
// already taken, is "X-VELLIX-" and its name upper-cased, each character
// other than A-Z, 0-9 and "-" as "-"; a name that an earlier field already
// gave gets "-2", "-3", ...
//
// Rules given by the user ("--map TEL.cell=Handy", "--map NOTE=") come
// before the names: a field named so takes the row, an empty one leaves the
// row to no field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/field_values.h"

namespace vellix::formats {

// What a field can be in a vCard: one row of the table.
enum class ContactSlot : uint8_t {
  kFn,
  kFamily,
  kGiven,
  kAdditional,
  kPrefix,
  kSuffix,
  kOrg,
  kTitle,
  kTel,
  kCell,
  kFax,
  kWorkTel,
  kHomeTel,
  kEmail,
  kWorkEmail,
  kHomeEmail,
  kUrl,
  kBox,
  kExtended,
  kStreet,
  kLocality,
  kRegion,
  kCode,
  kCountry,
  kBday,
  kNote,
  kUid,
};
inline constexpr std::size_t kContactSlots = 27;

struct ContactProperty {
  ContactSlot slot;
  std::string_view key;       // for --map: "FN", "N.family", "TEL.cell"
  std::string_view property;  // "TEL"
  std::string_view type;      // TEL's or EMAIL's TYPE, "" for none
  int part;                   // of N or ADR's structured value, -1 for the whole
  std::initializer_list<std::string_view> names;
};

// Every row, in ContactSlot's order, which is also the order in which the
// export writes them (the rows of one property next to each other).
std::span<const ContactProperty> ContactProperties();
const ContactProperty& PropertyOf(ContactSlot slot);
// The number of parts of a structured property (N 5, ADR 7), else 0.
std::size_t PartsOf(std::string_view property);

// The --map key of the slot ("FN", "N.family", "TEL.cell").
std::string_view SlotKey(ContactSlot slot);

struct ContactMapping {
  // The column of each slot, -1 for none.
  std::array<int, kContactSlots> column{};
  // For each column: its X-VELLIX- property name when it takes no slot,
  // else empty.
  std::vector<std::string> extra;
  // The BDAY field holds a year (an integer or padded field).
  bool year_bday = false;

  int Column(ContactSlot slot) const { return column[static_cast<std::size_t>(slot)]; }
  // Whether any part of the structured property has a field.
  bool AnyPart(std::string_view property) const;
  // The column whose X-VELLIX- name is `name` (upper case), or -1.
  int ExtraNamed(std::string_view name) const;
  // The names of the columns that go out as X-VELLIX- (those that can hold
  // a value), in form order.
  std::vector<std::string> ExtraFields(const std::vector<formats::Column>& columns) const;
};

// The mapping of the columns, with the user's rules ("PROPERTY=FIELD").
// A rule's field is found as every name is (formats/field_lookup.h). Throws
// FormatError for a rule that names no property ("--map FOO=Name: no such
// property"), a field the form lacks, a property given twice or a field
// given to two properties.
ContactMapping MapContacts(const std::vector<Column>& columns,
                           const std::vector<std::string>& rules);

// The export's line about the X-VELLIX- fields: "3 fields have no vCard
// property and go out as X-VELLIX-: A, B, C (map them with --map
// PROPERTY=FIELD)"; empty when there are none.
std::string ExtraFieldsMessage(const std::vector<std::string>& names);

// The FN that a card has when no field takes FN: "given family" from the
// N fields, else the first string value that is not empty, else the card's
// number. `values` holds the data value of every column.
std::string DerivedFn(const ContactMapping& mapping, const std::vector<Column>& columns,
                      const std::vector<std::string>& values, std::size_t number);

// A string BDAY value in a form that is a vCard date: YYYYMMDD, YYYY-MM,
// YYYY or --MMDD as they are, YYYY-MM-DD and --MM-DD without their dashes
// (`form` then names the form, for X-VELLIX-FORM); empty for any other
// text, which is written as text.
std::string BdayDate(std::string_view value, std::string_view& form);

}  // namespace vellix::formats
