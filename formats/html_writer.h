// The html export: one HTML5 document in UTF-8 that a web browser shows and
// prints without anything else (no file, font, script or request besides
// the page itself). In order:
//   - a heading: the card file's base name and the number of cards;
//   - a table: a header row of the column names, one row per card, each
//     value as the card shows it (ShownText, as the text export draws it:
//     a padded number with its zeros, a real with its decimals), numbers
//     right-aligned; a field that holds nothing is no column; a cell
//     breaks only at its blanks, and on a narrow screen the table scrolls
//     in a box of its own;
//   - each card drawn as the browser draws it, on the 80x25 grid of the
//     screen in a monospace font: the form's window at its place, the
//     fields' titles, values and slider scales in the colour scheme's
//     colours (the PC's 16 colours), the rest of the screen plain in entry
//     0, without the browser's patterned background, title and status line.
// Printed, the table starts on the first page and every card on a page of
// its own, in colour; a card fits across A4 and Letter. The table is set in
// a monospace type of 9 pt, smaller down to 7 pt when it is too wide for
// A4 at 9 pt; too wide at 7 pt, it is printed in parts that each begin
// with the first field's column (on the screen it stays whole).
// Every name, value and the file name are HTML text, escaped; a byte of the
// file name that is not UTF-8, a control character and a noncharacter show
// as U+FFFD.
// The writer goes over the cards three times (what the cells need across,
// the table, the drawings) and once more for each printed part, so that it
// holds no more than one card.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/byte_sink.h"
#include "formats/card_writers.h"
#include "formats/field_values.h"
#include "forms/form.h"

namespace vellix::formats {

// The form must outlive the writer; it draws on it (its values change,
// nothing else).
std::unique_ptr<CardWriter> MakeHtmlWriter(Form& form, const std::vector<Column>& columns,
                                           ByteSink& out, const CardsHeading& heading);

// Appends UTF-8 text as HTML text, fit for an element's content and for a
// quoted attribute value: & < > " ' as references; ill-formed UTF-8, the
// control characters (line ends and tabs included) and the noncharacters,
// which HTML does not allow, as U+FFFD.
void AppendHtmlText(std::string_view utf8, std::string& out);

}  // namespace vellix::formats
