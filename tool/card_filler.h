// Cards built from data values and added to a loaded card file, each value
// taken as the browser's editor takes it (tool/value_parse.h). What every
// import format's reader (tool/card_reader.h) fills: cards as rows of
// (column, value text), a column found by its name once.
//
// Before a value is taken: a control character in it (U+0000 to U+001F,
// U+007F to U+009F) is refused, or with `flatten` each line end (CR, LF,
// CRLF) and tab becomes one blank; with `transliterate`, each character
// that code page 437 lacks in a string value becomes its nearest text in
// code page 437.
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
#include "tool/field_values.h"

namespace vellix::tool {

struct ImportOptions {
  bool replace = false;
  bool ignore_unknown = false;
  bool check = false;
  bool flatten = false;
  bool transliterate = false;
  std::string encoding;                // as given with --encoding; empty: UTF-8
  char delimiter = 0;                  // as given with --delimiter; 0: found out
  std::vector<std::string> map_rules;  // vCards: --map PROPERTY=FIELD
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

  // The column that `name` finds (tool/field_lookup.h), for a header or a
  // key on `where`; -1 for a name that finds none with --ignore-unknown,
  // which is refused otherwise ("no field is named ...").
  int ColumnFor(std::string_view name, std::size_t where);
  // The columns of a header row on line `where` (-1: passed over); a
  // header that names one field twice is refused.
  std::vector<int> HeaderColumns(const std::vector<std::string>& names, std::size_t where);

  // With a ';' between values: a real's one comma, without a point, is its
  // decimal point, as European spreadsheets write it.
  void SetDecimalComma(bool on) { decimal_comma_ = on; }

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
  // A refusal after which the reading can go on: thrown as CommandError,
  // or with `check` kept.
  void Refuse(std::size_t where, const std::string& reason);
  // A refusal that ends the reading, with `check` too.
  [[noreturn]] void Fail(std::size_t where, const std::string& reason) const;

  // With `check`: the refusals kept, and how many were not.
  const std::vector<std::string>& Refusals() const { return refusals_; }
  std::size_t MoreRefused() const { return more_refused_; }
  // Values that --transliterate changed.
  std::size_t Transliterated() const { return transliterated_; }
  // A line for standard error once the whole input was read (what a
  // reader passed over), written before the count of cards.
  void AddNote(std::string note) { notes_.push_back(std::move(note)); }
  const std::vector<std::string>& Notes() const { return notes_; }

 private:
  static constexpr std::size_t kMostNamesKept = 4096;
  void Take(std::size_t column, std::string_view text);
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
  bool decimal_comma_ = false;
  bool card_refused_ = false;
  int added_ = 0;
  std::vector<std::string> refusals_;
  std::size_t more_refused_ = 0;
  std::size_t transliterated_ = 0;
  std::string_view source_;
  std::vector<std::string> notes_;
};

}  // namespace vellix::tool
