// Cards as vCards 4.0 (RFC 6350), one per card, by the mapping of
// formats/vcard_mapping.h:
//   BEGIN:VCARD, VERSION:4.0, the properties in the order of its table
//   (FN, N, ORG, TITLE, TEL, EMAIL, URL, ADR, BDAY, NOTE), the X-VELLIX-
//   properties in form order, UID, END:VCARD;
// lines end in CRLF and are folded before 75 octets, never inside a UTF-8
// character; text values have their backslashes, commas, semicolons and
// line ends escaped. A field whose value is empty gives no property, but
// every vCard has an FN: with no field for it, the one DerivedFn gives.
// With a field for FN and none for any part of N, N is made of it: its
// last word the family name, the words before it the given names.
// BDAY is a date where the value is one (a year field's value alone; a
// string as BdayDate reads it, "X-VELLIX-FORM=YYYY-MM-DD" telling the
// import where the dashes were), else text (VALUE=text); a year field's 0
// gives none; "--MM-DD" goes out as --MMDD with X-VELLIX-FORM=--MM-DD.
// UID is the UID field's value, or else "urn:uuid:" and the
// name-based UUID (version 5, URL namespace) of "vellix:" + the card
// file's base name + ":" + the card's CSV row, so that a card exports with
// the same UID every time.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/byte_sink.h"
#include "formats/card_writers.h"
#include "formats/field_values.h"
#include "formats/vcard_mapping.h"

namespace vellix::formats {

// The lines of one card's vCard, from the data values of its columns.
class ContactLines {
 public:
  ContactLines(const std::vector<Column>& columns, const ContactMapping& mapping)
      : columns_(columns), mapping_(mapping) {}

  // The whole vCard; `uid` is the UID written when the card's UID field is
  // empty or missing; `number` the card's place, for DerivedFn.
  void Contact(const std::vector<std::string>& values, std::size_t number, std::string_view uid,
               std::string& out);
  // The line of one property of the table (all of N or ADR for any of
  // their rows), with `group` ("item1.") before its name; nothing when its
  // values are empty. FN is written with DerivedFn when empty.
  void Property(const ContactProperty& row, const std::vector<std::string>& values,
                std::size_t number, std::string_view group, std::string& out);
  // The X-VELLIX- line of a column that takes no row.
  void Extra(std::size_t column, const std::vector<std::string>& values, std::string_view group,
             std::string& out);

 private:
  const std::string& Value(ContactSlot slot, const std::vector<std::string>& values) const;
  void Text(std::string_view group, std::string_view name, const std::string& value,
            std::string& out, bool always = false);
  void Bday(const std::vector<std::string>& values, std::string_view group, std::string& out);

  const std::vector<Column>& columns_;
  const ContactMapping& mapping_;
  std::string line_;
};

// `file_name` is the card file as named on the command line.
std::unique_ptr<CardWriter> MakeVcardWriter(const std::vector<Column>& columns,
                                            ContactMapping mapping, const std::string& file_name,
                                            ByteSink& out);

// Appends a vCard text value with \\, \, \; and \n for its backslashes,
// commas, semicolons and line ends (CRLF, LF or CR).
void AppendVcardText(std::string_view text, std::string& out);

// Appends a content line (without its line end) folded to lines of at most
// 75 octets, each ended by CRLF; the continuation lines begin with a blank.
void AppendFolded(std::string_view line, std::string& out);

// The UID of a card that has none of its own: "urn:uuid:" and the
// name-based UUID of "vellix:" + `base` (the card file's base name) + ":"
// + the card's CSV row of `values`.
std::string NameBasedUid(std::string_view base, const std::vector<std::string>& values);

// "urn:uuid:" and a random UUID (version 4).
std::string RandomUid();

// The name-based UUID (version 5, SHA-1) of `name` in the URL namespace,
// in its usual text form ("8-4-4-4-12" lower-case hexadecimal digits).
std::string UrlNameUuid(std::string_view name);

}  // namespace vellix::formats
