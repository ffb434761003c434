// vCards taken back into cards by the mapping of formats/vcard_mapping.h.
//
// FN, TITLE, NOTE, ... go to their fields; N's and ADR's parts to theirs,
// or (N without FN) as "prefix given additional family suffix" to the name
// field; ORG's name and units, after commas, to one field; BDAY as it is to
// a string field (dashes back where the export took them out; a birthday
// without its year, X-APPLE-OMIT-YEAR or --MM-DD, as --MM-DD), its year
// to a year field; X-VELLIX- properties to the fields that gave them. A
// TEL or EMAIL goes to the field of the first of the table's TYPEs that it
// has, else to the plain one; a tel: URI loses its prefix, its extension
// kept as " x12". Where several properties compete for one field, the
// first with PREF=1 (or TYPE=pref) wins, else the first.
//
// Passed over, and counted by name: a property that no field takes (the
// UID too), one that lost a competition, a binary value (a photo), a part
// of N or ADR that no field takes (by its --map key, "ADR.region"), a
// birthday without its year for a year field, FN where no field takes it
// and the card's values give another FN than it, and N where no field
// takes it nor FN. Never counted: VERSION, PRODID, KIND:individual.
// vCards of KIND:group (a list of members, not a contact) are passed over.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "formats/field_values.h"
#include "formats/vcard_mapping.h"
#include "formats/vcard_reader.h"

namespace vellix::formats {

// One value that a vCard gives a field.
struct ContactValue {
  int column;
  std::string text;      // UTF-8
  std::string property;  // its name, for messages ("TEL")
  bool cut = false;      // the property was longer than VcardReader keeps
  std::size_t line = 0;  // the property's, for messages
};

// The values of `card` (the `number`th of its input) for the columns, in
// column order; what is passed over is counted in `passed` by name. With
// `keys`, for each of the card's properties what took it: the ContactSlot
// of its row (of N's and ADR's first row for all their parts), or
// kContactSlots + the column of an X-VELLIX- property; -1 for nothing.
std::vector<ContactValue> ContactValues(const Vcard& card, std::size_t number,
                                        const ContactMapping& mapping,
                                        const std::vector<Column>& columns,
                                        std::map<std::string, std::size_t>& passed,
                                        std::vector<int>* keys = nullptr);

// A vCard of KIND:group (or Apple's X-ADDRESSBOOKSERVER-KIND:group).
bool IsGroup(const Vcard& card);

// "12 values had no field: 7 TEL, 5 PHOTO" (most first, then by name), or
// empty when nothing was passed over.
std::string PassedOverMessage(const std::map<std::string, std::size_t>& passed);

}  // namespace vellix::formats
