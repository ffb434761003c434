// vCards taken back into cards by the mapping of tool/vcard_mapping.h.
//
// FN, TITLE, NOTE, ... go to their fields; N to the family and given name
// fields, or (without FN) as "prefix given additional family suffix" to
// the name field; ADR's parts to theirs (the post office box and extended
// address before the street, after commas); ORG's name and units, after
// commas, to one field; BDAY as it is to a string field (dashes back where
// the export took them out), its year to a year field; X-VELLIX-
// properties to the fields that gave them. A TEL goes to the field whose
// TYPE it has (fax, cell, work, home in that order), else to the plain
// phone field. Where several properties compete for one field, the first
// with PREF=1 (or TYPE=pref) wins, else the first.
//
// Passed over, and counted by name: a property that no field takes, one
// that lost a competition, a binary value (a photo), FN where no field
// takes it and the card's values give another FN than it, and N where no
// field takes it nor FN. Never counted: VERSION, PRODID, and UID where
// the layout has no UID field (it is the address book's, not the card's).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "tool/field_values.h"
#include "tool/vcard_mapping.h"
#include "tool/vcard_reader.h"

namespace vellix::tool {

// One value that a vCard gives a field.
struct ContactValue {
  int column;
  std::string text;      // UTF-8
  std::string property;  // its name, for messages ("TEL")
  bool cut = false;      // the property was longer than VcardReader keeps
  std::size_t line = 0;  // the property's, for messages
};

// The values of `card` (the `number`th of its input) for the columns, in
// column order; what is passed over is counted in `passed` by name.
std::vector<ContactValue> ContactValues(const Vcard& card, std::size_t number,
                                        const ContactMapping& mapping,
                                        const std::vector<Column>& columns,
                                        std::map<std::string, std::size_t>& passed);

// "12 values had no field: 7 TEL, 5 PHOTO" (most first, then by name), or
// empty when nothing was passed over.
std::string PassedOverMessage(const std::map<std::string, std::size_t>& passed);

}  // namespace vellix::tool
