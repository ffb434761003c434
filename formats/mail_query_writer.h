// The answer to a mail program's address query (the query_command of mutt
// and neomutt, aerc's address-book-cmd): a first line that counts the
// addresses ("2 addresses found", "1 address found", "no address found"),
// then one line per e-mail address of each card, in card order and, within
// a card, in the order of the mapping's EMAIL rows (formats/vcard_mapping.h):
//   ADDRESS <tab> NAME <tab> TOWN
// NAME is the card's FN as the vCard export writes it, TOWN its ADR
// locality, or empty; tabs and line ends in them become blanks.
#pragma once

#include <memory>
#include <vector>

#include "formats/byte_sink.h"
#include "formats/card_writers.h"
#include "formats/field_values.h"
#include "formats/vcard_mapping.h"

namespace vellix::formats {

std::unique_ptr<CardWriter> MakeMailQueryWriter(const std::vector<Column>& columns,
                                                ContactMapping mapping, ByteSink& out);

}  // namespace vellix::formats
