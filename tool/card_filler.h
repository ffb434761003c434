// Cards built from data values and added to a loaded card file, each value
// taken as the browser's editor takes it (tool/value_parse.h). Shared by
// the readers of every import format.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cards/card_file.h"
#include "tool/field_values.h"

namespace vellix::tool {

class CardFiller {
 public:
  // Cards go after the last card in the file's order, or replace them all.
  // `input` names the input in messages.
  CardFiller(CardFile& file, bool replace, std::string input);

  const std::vector<Column>& Columns() const { return columns_; }
  // The column named so, or -1.
  int ColumnNamed(std::string_view name) const;

  // A new card with every field at its cleared value; `where` is the line
  // or card number for messages. Refuses a card past the card list's limit.
  void Begin(std::size_t where);
  // The value of column `column` of the card begun; throws CommandError
  // "INPUT:WHERE: field NAME: reason" when it is refused.
  void Put(int column, std::string_view text);
  // Likewise for a value that `source` of the input gave: "INPUT:WHERE:
  // SOURCE: field NAME: reason".
  void Put(int column, std::string_view text, std::string_view source);
  // Adds the card to the list.
  void End();
  // Puts the mark back on the first card of the file's order; call once
  // after the last card.
  void Finish();

  int Added() const { return added_; }
  // "INPUT:WHERE: " for messages of the readers.
  std::string Where(std::size_t where) const;
  [[noreturn]] void Fail(std::size_t where, const std::string& reason) const;

 private:
  CardFile& file_;
  std::string input_;
  std::vector<Column> columns_;
  std::vector<Field*> fields_;
  std::size_t where_ = 0;
  bool had_cards_ = false;
  int added_ = 0;
};

}  // namespace vellix::tool
