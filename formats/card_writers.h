// The export formats: cards written one by one to a ByteSink, so that memory
// stays in proportion to the loaded file, not to what is written.
//   csv    RFC 4180: a header row of the field names, one row per card, CRLF
//          line ends, a value quoted only when it holds a comma, a quote or
//          a line end (quotes doubled);
//   tsv    a header row, tab-separated, LF line ends; a tab, line end or
//          backslash in a name or value written as \t, \n (\r), \\;
//   json   {"layout": <the layout>, "cards": [{"Name": "Alice", ...}, ...]},
//          one card per line, numbers unquoted;
//   jsonl  one JSON object per card per line, no layout;
//   rec    a recfile: "%rec: Card", a "%type:" line for every numeric field,
//          then one record per card; field names made of letters, digits
//          and "_" as recfiles require (see RecName);
//   vcard  vCards, made by MakeVcardWriter (formats/vcard_writer.h);
//   text   each card drawn as the browser draws it, the form's window as
//          lines of text (blanks at line ends dropped), cards separated by a
//          blank line and a form feed;
//   html   a web page of the cards: a table, then each card drawn as the
//          browser draws it (formats/html_writer.h).
// Names are those of formats/field_values.h in every format, and so are the
// values but in text and html, which show each as the card shows it; a
// field that holds nothing (HoldsNothing) is no column of csv, tsv, json,
// jsonl, rec or html (the layout of json keeps it).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/byte_sink.h"
#include "formats/field_values.h"
#include "forms/form.h"

namespace vellix::formats {

enum class Format : uint8_t { kCsv, kTsv, kJson, kJsonl, kRec, kText, kVcard, kHtml };

std::optional<Format> FormatNamed(std::string_view name);

class CardWriter {
 public:
  virtual ~CardWriter() = default;
  // What comes before the first card (a header row, the layout).
  virtual void Begin() {}
  // One card. REQUIRES: record holds the form's record of RecordSize bytes.
  virtual void Card(const uint8_t* record) = 0;
  // How often the writer goes over the cards: a writer that puts every
  // card out twice (a table, then each card drawn) takes a second pass over
  // the same cards rather than hold them. Before each pass after the first,
  // NextPass.
  virtual int Passes() const { return 1; }
  virtual void NextPass() {}
  // What comes after the last card; then the output is finished by the
  // caller.
  virtual void End() {}
};

// What a writer that heads its output says of it: the card file's name as
// the user gave it, and how many cards are written.
struct CardsHeading {
  std::string file;
  std::size_t count = 0;
};

// Runs the writer over the cards that `each(visit)` calls visit(record)
// for, in order, once per pass: Begin, the passes, End.
template <typename Each>
void WriteCards(CardWriter& writer, Each&& each) {
  writer.Begin();
  for (int pass = 0; pass < writer.Passes(); ++pass) {
    if (pass > 0) writer.NextPass();
    each([&](const uint8_t* record) { writer.Card(record); });
  }
  writer.End();
}

// A writer of `format` for the form's cards, nullptr for kVcard. The form
// must outlive it; the text and html formats draw on it (its values change,
// nothing else).
std::unique_ptr<CardWriter> MakeCardWriter(Format format, Form& form,
                                           const std::vector<Column>& columns, ByteSink& out,
                                           const CardsHeading& heading = {});

// Appends a CSV value, quoted when it holds a comma, a quote or a line end.
void AppendCsv(std::string_view text, std::string& out);
// Appends a TSV value: a tab, line end or backslash as \t, \n (\r), \\.
void AppendTsv(std::string_view text, std::string& out);

// A column name as a recfile field name: ASCII letters, digits and "_" kept,
// every other character "_", and "F_" in front unless it starts with a
// letter; later uses of a name get "_2", "_3", ...
std::vector<std::string> RecNames(const std::vector<Column>& columns);

}  // namespace vellix::formats
