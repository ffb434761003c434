// Cards built from data values and added to a loaded card file, each value
// taken as the browser's editor takes it (formats/value_parse.h). What every
// import format's reader (formats/card_reader.h) fills: cards as rows of
// (column, value text), a column found by its name once.
//
// A value is read with the value options (formats/value_parse.h, ReadValue).
// A name of the input (a column, a member, a record's field name) finds its
// field by --map, else by the one lookup (formats/field_lookup.h); with
// --ignore-unknown a name that finds none is passed over, and named once
// the input was read.
//
// With `check`, nothing is added: a refused value is kept (the first
// kMostKept of them, and a count of the rest) and the reading goes on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cards/card_file.h"
#include "formats/field_values.h"
#include "formats/value_parse.h"

namespace vellix::formats {

struct ImportOptions {
  bool replace = false;
  bool ignore_unknown = false;
  bool check = false;
  bool allow_empty = false;            // --replace may leave the file empty
  ValueOptions values;                 // --flatten, --transliterate, --truncate, ...
  bool decimal_given = false;          // the decimal sign was given (ReadNumberSigns)
  std::string encoding;                // as given with --encoding; empty: UTF-8
  char delimiter = 0;                  // as given with --delimiter; 0: found out
  std::vector<std::string> map_rules;  // --map SOURCE=FIELD
};

class CardFiller {
 public:
  static constexpr std::size_t kMostKept = 100;

  // Cards go after the last card in the file's order, or replace them all.
  // `input` names the input in messages.
  CardFiller(CardFile& file, const ImportOptions& options, std::string input);

  const std::vector<Column>& Columns() const { return columns_; }
  // The input that messages name from now on (the file of a folder).
  void SetInput(std::string input) { input_ = std::move(input); }
  const ImportOptions& Options() const { return options_; }
  // The input's name in messages.
  const std::string& Input() const { return input_; }

  // The rules of --map for the formats that name their values (all but
  // vCards, whose mapping is their own): SOURCE=FIELD, FIELD found by the
  // one lookup, an empty FIELD passing SOURCE over. Throws FormatError
  // for a rule that is no such pair or names no field.
  void MapNames(const std::vector<std::string>& rules);
  // Once the input was read: refuses a SOURCE of --map that the input did
  // not name, and an input that named values but none of them a field's
  // (all passed over with --ignore-unknown), which is no file of cards.
  void CheckNames() const;
  // True for a name that --map maps (to a field or to none).
  bool Mapped(std::string_view name) const;
  // What the input calls the names it gives ("column", "member"), for the
  // line that names those passed over.
  void SetNameNoun(std::string noun) { name_noun_ = std::move(noun); }
  // For vCards: places are "vCard N (line L)", L set by AtLine.
  void CountVcards() { vcards_ = true; }
  void AtLine(std::size_t line) { line_ = line; }

  // The column that `name` finds (formats/field_lookup.h), for a header or a
  // key on `where`; -1 for a name that finds none with --ignore-unknown,
  // which is refused otherwise ("no field is named ...").
  int ColumnFor(std::string_view name, std::size_t where);
  // The columns of a header row on line `where` (-1: passed over), read
  // from the line `header`; a header that names one field twice is
  // refused, and one in which no name finds a field whatever the options.
  std::vector<int> HeaderColumns(const std::vector<std::string>& names, std::size_t where,
                                 std::string_view header);

  // With a ';' between values, unless --decimal was given: a real's one
  // comma, without a point, is its decimal point, as European spreadsheets
  // write it.
  void SetDecimalComma(bool on) {
    if (!options_.decimal_given) options_.values.decimal = on ? ',' : '.';
  }

  // A new card with every field at its cleared value; `where` is the line
  // or card number for messages. Refuses a card past the card list's limit.
  void Begin(std::size_t where);
  // The value of column `column` of the card begun; refuses it ("INPUT:
  // WHERE: field NAME: reason") when the field does not take it.
  void Put(int column, std::string_view text);
  // Put of a value that `source` of the input gave (a vCard's property):
  // refused as "INPUT:WHERE: SOURCE: field NAME: reason".
  void Put(int column, std::string_view text, std::string_view source);
  // Put, but for a cell of a table: one that is empty or of blanks only
  // gives a number's cleared value, as a missing column does.
  void PutCell(int column, std::string_view text);
  // Put for a reader without a header: the value of the column `name`
  // finds (ColumnFor); a card that names one field twice is refused.
  void PutNamed(std::string_view name, std::string_view text);
  // PutCell of a column that the reader found itself, refused when the
  // card has given it before.
  void PutOnce(int column, std::string_view text);
  // Adds the card to the list (with `check`, counts it).
  void End();
  // Puts the mark back on the first card of the file's order; call once
  // after the last card.
  void Finish();

  // Cards imported, or with `check` that would be.
  int Added() const { return added_; }
  // "INPUT:WHERE: " for messages of the readers; "INPUT: " for 0, which
  // stands for the input as a whole.
  std::string Where(std::size_t where) const;
  // A refusal after which the reading can go on: thrown as FormatError,
  // or with `check` kept.
  void Refuse(std::size_t where, const std::string& reason);
  // A refusal that ends the reading, with `check` too.
  [[noreturn]] void Fail(std::size_t where, const std::string& reason) const;

  // With `check`: the refusals kept, and how many were not.
  const std::vector<std::string>& Refusals() const { return refusals_; }
  std::size_t MoreRefused() const { return more_refused_; }
  // With `check`: a name was refused for finding no field, and the list
  // of the fields is told once after the refusals.
  bool NoFieldRefused() const { return no_field_refused_; }
  // What --transliterate and --truncate changed.
  const ValueChanges& Changes() const { return changes_; }
  // A line for standard error once the whole input was read (what a
  // reader passed over), written before the count of cards.
  void AddNote(std::string note) { notes_.push_back(std::move(note)); }
  // The notes, the names passed over first.
  std::vector<std::string> Notes() const;

 private:
  static constexpr std::size_t kMostNamesKept = 4096;
  static constexpr std::size_t kMostNamesShown = 10;
  void Take(std::size_t column, std::string_view text);
  // The column `name` finds, -1 for none, -2 for a name mapped to none.
  int Lookup(std::string_view name);
  // The refusal of a name that finds no field, with the way out.
  std::string Unknown(std::string_view name) const;
  // "field NAME", after the source of the value where one was given.
  std::string FieldLabel(const Column& column) const;

  CardFile& file_;
  ImportOptions options_;
  std::string input_;
  std::vector<Column> columns_;
  std::vector<Field*> fields_;
  std::unordered_map<std::string, int> named_;  // names already looked up
  std::vector<bool> given_;                     // columns the card has put
  std::string scratch_;
  std::size_t where_ = 0;
  bool had_cards_ = false;
  bool card_refused_ = false;
  int added_ = 0;
  std::vector<std::string> refusals_;
  std::size_t more_refused_ = 0;
  bool no_field_refused_ = false;
  ValueChanges changes_;
  std::string_view source_;
  std::vector<std::string> notes_;
  // --map: sources and their columns (-2 for none), and which were named.
  std::vector<std::pair<std::string, int>> map_;
  std::vector<bool> mapped_seen_;
  std::string name_noun_ = "column";
  std::vector<std::string> passed_;  // the first names passed over
  std::size_t passed_count_ = 0;
  bool found_ = false;  // a name found a field
  bool passed_not_utf8_ = false;
  bool vcards_ = false;
  std::size_t line_ = 0;
};

}  // namespace vellix::formats
