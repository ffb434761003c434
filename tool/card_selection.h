// The one way the commands pick cards: --where EXPR, repeatable, every
// expression holding for a card that is picked.
//
//   FIELD=TEXT, FIELD!=TEXT   a text field's text is TEXT, or is not, as the
//                             browser's find compares (case folded); a
//                             number's value is the number TEXT, read as
//                             the import reads a value of its kind;
//   FIELD~TEXT                the field's shown text holds TEXT, folded;
//   FIELD<N, <=, >, >=        a number's value against the number N;
//   #N, #N-M                  the cards at those places in the file's
//                             order, from 1.
//
// FIELD ends at the first of = ! < > ~ and is found by the one field
// lookup (formats/field_lookup.h); a FIELD that finds no field by its name
// but is a whole number K names the K-th field of the form, the way to a
// field whose name holds one of those characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cards/card_search.h"
#include "formats/field_values.h"
#include "forms/form.h"

namespace CLI {
class App;
}

namespace vellix::tool {

// Declares --where on the command, into `expressions`.
void AddWhereOption(CLI::App& command, std::vector<std::string>& expressions);

class CardSelection {
 public:
  // The selection of `expressions` over the form's columns (`file` names
  // the card file in messages). An expression of none of the forms throws
  // CLI::ValidationError (a usage error) that lists the forms; a field that
  // the lookup does not find, a number that does not read, and a comparison
  // of a text field throw CommandError. The form must outlive the selection.
  CardSelection(Form& form, const std::vector<formats::Column>& columns,
                const std::vector<std::string>& expressions, const std::string& file);
  CardSelection(CardSelection&&) noexcept;
  ~CardSelection();

  // Whether the card at `place` (from 1, in the file's order) whose record
  // is `record` is picked; every card is when no expression was given.
  // REQUIRES: record holds the form's Size bytes.
  bool Picks(const uint8_t* record, std::size_t place);

 private:
  struct Test;
  static Test PlaceTest(std::string_view given);
  static Test FieldTest(Form& form, const std::vector<formats::Column>& columns,
                        std::string_view given, const std::string& file);

  std::vector<Test> tests_;
};

// The cards of the list in the file's order (the current card first) that
// the selection picks.
std::vector<CardNode*> PickedCards(const CardList& cards, CardSelection& selection);
// Their records.
std::vector<const uint8_t*> PickedRecords(const CardList& cards, CardSelection& selection);

}  // namespace vellix::tool
