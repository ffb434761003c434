// The answer to a mail program's address query (the query_command of mutt
// and neomutt, aerc's address-book-cmd): a first line that counts the
// addresses ("2 addresses found", "1 address found", "no address found"),
// then one line per e-mail address of each card, in card order and, within
// a card, in the order of the mapping's EMAIL rows (tool/vcard_mapping.h):
//   ADDRESS <tab> NAME <tab> TOWN
// NAME is the card's FN as the vCard export writes it, TOWN its ADR
// locality, or empty; tabs and line ends in them become blanks.
#pragma once

#include <memory>
#include <vector>

#include "tool/card_writers.h"
#include "tool/field_values.h"
#include "tool/output.h"
#include "tool/vcard_mapping.h"

namespace vellix::tool {

std::unique_ptr<CardWriter> MakeMailQueryWriter(const std::vector<Column>& columns,
                                                ContactMapping mapping, Output& out);

}  // namespace vellix::tool
