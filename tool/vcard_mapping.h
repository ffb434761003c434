// Which field of a card gives which vCard property, the same both ways: the
// export writes a card's fields as properties by this mapping, the import
// takes properties back into the fields by it.
//
// A field takes a property by its name (tool/field_values.h), ignoring
// case; of the fields whose names fit a property, the first in form order
// takes it:
//   FN          Name, Full name, Fullname
//   N           family: Last name, Surname, Family name; given: First name,
//               Given name (both fields, or neither, are mapped by name)
//   TEL         Phone, Telephone, Tel; TYPE=cell: Mobile, Cell; TYPE=fax:
//               Fax; TYPE=work: Work phone; TYPE=home: Home phone
//   EMAIL       E-mail, Email, Mail
//   URL         Web, Homepage, Website, URL
//   ADR         street: Street, Address; locality: Town, City; region:
//               Region, State, County; code: Postcode, Zip, Postal code;
//               country: Country
//   ORG         Company, Organisation, Organization
//   TITLE       Job, Job title, Position
//   NOTE        Note, Notes, Comment, Remarks
//   BDAY        Born, Birthday, Birth: a string field, or an integer or
//               padded field whose range lies within 1000 to 9999 (a year)
//   UID         UID
// Every other field, and every later field whose name fits a property
// already taken, is "X-VELLIX-" and its name upper-cased, each character
// other than A-Z, 0-9 and "-" as "-"; a name that an earlier field already
// gave gets "-2", "-3", ...
//
// Rules given by the user ("--map TEL.cell=Handy", "--map NOTE=") come
// before the names: a field named so takes the property, an empty one
// leaves the property to no field. Their keys are the properties above,
// and for the parts of N, ADR and TEL: N.family, N.given, ADR.street,
// ADR.locality, ADR.region, ADR.code, ADR.country, TEL.cell, TEL.fax,
// TEL.work, TEL.home.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tool/field_values.h"

namespace vellix::tool {

// What a field can be in a vCard: one property, or one part of N or ADR.
enum class ContactSlot : uint8_t {
  kFn,
  kFamily,
  kGiven,
  kOrg,
  kTitle,
  kTel,
  kCell,
  kFax,
  kWorkTel,
  kHomeTel,
  kEmail,
  kUrl,
  kStreet,
  kLocality,
  kRegion,
  kCode,
  kCountry,
  kBday,
  kNote,
  kUid,
};
inline constexpr std::size_t kContactSlots = 20;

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
  // The column whose X-VELLIX- name is `name` (upper case), or -1.
  int ExtraNamed(std::string_view name) const;
};

// The mapping of the columns, with the user's rules ("PROPERTY=FIELD").
// A rule's field is found as every name is (tool/field_lookup.h). Throws
// CommandError for a rule that names no property ("--map FOO=Name: no such
// property"), a field the form lacks, a property given twice or a field
// given to two properties.
ContactMapping MapContacts(const std::vector<Column>& columns,
                           const std::vector<std::string>& rules);

// The FN that a card has when no field takes FN: "given family" from the
// N fields, else the first string value that is not empty, else the card's
// number. `values` holds the data value of every column.
std::string DerivedFn(const ContactMapping& mapping, const std::vector<Column>& columns,
                      const std::vector<std::string>& values, std::size_t number);

// A string BDAY value in a form that is a vCard date: YYYYMMDD, YYYY-MM,
// YYYY or --MMDD as they are, YYYY-MM-DD without its dashes (`dashed` set);
// empty for any other text, which is written as text.
std::string BdayDate(std::string_view value, bool& dashed);

}  // namespace vellix::tool
