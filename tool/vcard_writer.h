// Cards as vCards 4.0 (RFC 6350), one per card, by the mapping of
// tool/vcard_mapping.h:
//   BEGIN:VCARD, VERSION:4.0, FN, N, ORG, TITLE, TEL (plain, then cell,
//   fax, work and home), EMAIL, URL, ADR, BDAY, NOTE, the X-VELLIX-
//   properties in form order, UID, END:VCARD;
// lines end in CRLF and are folded before 75 octets, never inside a UTF-8
// character; text values have their backslashes, commas, semicolons and
// line ends escaped. A field whose value is empty gives no property, but
// every vCard has an FN: with no field for it, the one DerivedFn gives.
// BDAY is a date where the value is one (a year field's value alone; a
// string as BdayDate reads it, "X-VELLIX-FORM=YYYY-MM-DD" telling the
// import where the dashes were), else text (VALUE=text); a year field's 0
// gives none. UID is the UID field's value, or else "urn:uuid:" and the
// name-based UUID (version 5, URL namespace) of "vellix:" + the card
// file's base name + ":" + the card's CSV row, so that a card exports with
// the same UID every time.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tool/card_writers.h"
#include "tool/field_values.h"
#include "tool/output.h"
#include "tool/vcard_mapping.h"

namespace vellix::tool {

// `file_name` is the card file as named on the command line.
std::unique_ptr<CardWriter> MakeVcardWriter(const std::vector<Column>& columns,
                                            ContactMapping mapping, const std::string& file_name,
                                            Output& out);

// Appends a vCard text value with \\, \, \; and \n for its backslashes,
// commas, semicolons and line ends (CRLF, LF or CR).
void AppendVcardText(std::string_view text, std::string& out);

// Appends a content line (without its line end) folded to lines of at most
// 75 octets, each ended by CRLF; the continuation lines begin with a blank.
void AppendFolded(std::string_view line, std::string& out);

// The name-based UUID (version 5, SHA-1) of `name` in the URL namespace,
// in its usual text form ("8-4-4-4-12" lower-case hexadecimal digits).
std::string UrlNameUuid(std::string_view name);

}  // namespace vellix::tool
