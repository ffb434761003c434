/*
 * Turns each --where expression into a Test once, then holds card records against those tests. The
 * constructor sends an expression that begins with # to PlaceTest and the others to FieldTest,
 * which settle operator, column and value, so a bad expression is refused before a card is looked
 * at. Picks needs the tests, a record and its place, and stops at the first test that fails.
 * PickedCards walks the list and numbers the places, and PickedRecords builds on it.
 */
#include "tool/card_selection.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "formats/field_lookup.h"
#include "formats/value_parse.h"
#include "forms/field_kind.h"
#include "tool/commands.h"

namespace vellix::tool {

using namespace formats;
namespace {

enum class Operator : uint8_t { kEqual, kNotEqual, kHolds, kBelow, kAtMost, kAbove, kAtLeast };

constexpr std::string_view kForms =
    "the forms are FIELD=TEXT, FIELD!=TEXT, FIELD~TEXT, FIELD<N, FIELD<=N, FIELD>N, FIELD>=N, "
    "#N and #N-M";

[[noreturn]] void NoForm(std::string_view expression) {
  throw CLI::ValidationError("--where \"" + ShownInMessage(expression) + "\" is no selection; " +
                             std::string(kForms));
}

// A place from 1, in decimal digits only.
std::optional<std::size_t> PlaceOf(std::string_view digits) {
  std::size_t place = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), place);
  // from_chars stops at the first character that is no digit, so the end is compared too: "12"
  // gives 12, while "12x", "+3", "0" and a number too large for size_t give none. ColumnOf relies
  // on 0 being refused, as it subtracts 1.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
      place == 0) {
    return std::nullopt;
  }
  return place;
}

// The names of the kinds that take comparisons, for a message: "integer,
// padded, real and slider".
std::string NumberKindNames() {
  std::vector<std::string_view> names;
  for (const FieldKindInfo& kind : FieldKinds()) {
    if (kind.number) names.push_back(kind.name);
  }
  std::string joined;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) joined += i + 1 == names.size() ? " and " : ", ";
    joined += names[i];
  }
  return joined;
}

}  // namespace

// One expression made ready. A place test uses only first and last; a field test uses the column
// with text, number or search, by operator and kind. The column pointer leads into the columns
// given to the constructor, so these must stay in place while the selection is used.
struct CardSelection::Test {
  Operator op = Operator::kEqual;
  const Column* column = nullptr;  // null: a range of places
  std::size_t first = 0;
  std::size_t last = 0;
  bool can_match = true;  // false for a text that code page 437 lacks
  std::string text;       // CP437, for = and != on a text field
  double number = 0;
  std::optional<CardSearch> search;  // for ~ with a text
};

// With extra arguments off, each --where takes one value, so a word after the expression, such as
// a file name, is not taken as another expression.
void AddWhereOption(CLI::App& command, std::vector<std::string>& expressions) {
  command
      .add_option("--where", expressions,
                  "pick the cards for which EXPR holds (all of them when repeated): FIELD=TEXT, "
                  "FIELD!=TEXT, FIELD~TEXT (holds TEXT), FIELD<N, FIELD<=N, FIELD>N, FIELD>=N, "
                  "#N, #N-M (places from 1)")
      ->type_name("EXPR")
      ->allow_extra_args(false);
}

namespace {

// The operator that `rest` begins with, and how many characters it takes.
std::pair<Operator, std::size_t> OperatorOf(std::string_view rest, std::string_view given) {
  // The two-character operators come first: "<=5" would otherwise read as < with the value "=5". A
  // ! without = after it matches none of these and is refused.
  if (rest.starts_with("!=")) return {Operator::kNotEqual, 2};
  if (rest.starts_with("<=")) return {Operator::kAtMost, 2};
  if (rest.starts_with(">=")) return {Operator::kAtLeast, 2};
  if (rest.starts_with('=')) return {Operator::kEqual, 1};
  if (rest.starts_with('<')) return {Operator::kBelow, 1};
  if (rest.starts_with('>')) return {Operator::kAbove, 1};
  if (rest.starts_with('~')) return {Operator::kHolds, 1};
  NoForm(given);
}

// The column that FIELD names: by the lookup, else by its place.
const Column& ColumnOf(const std::vector<Column>& columns, std::string_view name,
                       const std::string& file) {
  // A name wins over a place, so a field named "3" is found before the third field. When neither
  // fits, ColumnNamed is called for its refusal.
  const int index = ColumnIndexNamed(columns, name);
  if (index >= 0) return columns[static_cast<std::size_t>(index)];
  const std::optional<std::size_t> place = PlaceOf(name);
  if (place && *place <= columns.size()) return columns[*place - 1];
  return ColumnNamed(columns, name, file);
}

}  // namespace

CardSelection::CardSelection(Form& form, const std::vector<Column>& columns,
                             const std::vector<std::string>& expressions, const std::string& file) {
  for (const std::string& expression : expressions) {
    const std::string_view given = expression;
    tests_.push_back(given.starts_with('#') ? PlaceTest(given)
                                            : FieldTest(form, columns, given, file));
  }
}

CardSelection::Test CardSelection::PlaceTest(std::string_view given) {
  const std::string_view range = given.substr(1);
  const std::size_t dash = range.find('-');
  const std::optional<std::size_t> first = PlaceOf(range.substr(0, dash));
  // Without a dash the range is one place: "#5" gives 5 to 5, "#3-7" gives 3 to 7. "#3-", "#-3"
  // and "#7-3" are refused.
  const std::optional<std::size_t> last =
      dash == std::string_view::npos ? first : PlaceOf(range.substr(dash + 1));
  if (!first || !last || *last < *first) NoForm(given);
  Test test;
  test.first = *first;
  test.last = *last;
  return test;
}

CardSelection::Test CardSelection::FieldTest(Form& form, const std::vector<Column>& columns,
                                             std::string_view given, const std::string& file) {
  // "Age>=30" splits at 3 into the field "Age", the operator >= of length 2 and the value "30".
  // Later operator characters stay in the value: "A=b=c" looks for "b=c".
  const std::size_t at = given.find_first_of("=!<>~");
  if (at == 0 || at == std::string_view::npos) NoForm(given);
  Test test;
  std::size_t length = 0;
  std::tie(test.op, length) = OperatorOf(given.substr(at), given);
  const std::string_view value = given.substr(at + length);
  test.column = &ColumnOf(columns, given.substr(0, at), file);
  const FieldKindInfo& kind = KindInfo(test.column->kind);
  const std::string where = file + ": --where \"" + ShownInMessage(given) + "\": ";
  // Asked before the kind, so ~ is taken on number fields too. An empty text leaves search unset,
  // and Picks then lets every card through this test.
  if (test.op == Operator::kHolds) {
    test.can_match = ToCp437(value, test.text).empty();
    if (test.can_match && !test.text.empty()) {
      test.search.emplace(form, test.text, test.column->field);
    }
  } else if (kind.number_of_text == nullptr) {
    if (test.op != Operator::kEqual && test.op != Operator::kNotEqual) {
      throw CommandError(where + "field " + test.column->name + " is " + std::string(kind.name) +
                         "; only " + NumberKindNames() + " fields take <, <=, > and >=");
    }
    // A text that code page 437 lacks is not refused: = then holds for no card and != for every
    // card.
    test.can_match = ToCp437(value, test.text).empty();
  } else {
    const std::optional<double> number = kind.number_of_text(value);
    if (!number) {
      throw CommandError(where + "\"" + ShownInMessage(value) + "\" is not a number that field " +
                         test.column->name + " (" + std::string(kind.name) + ") takes");
    }
    test.number = *number;
  }
  return test;
}

// Defaulted here, where Test is complete: the header only declares it, and a vector of it cannot
// be destroyed there.
CardSelection::CardSelection(CardSelection&&) noexcept = default;
CardSelection::~CardSelection() = default;

bool CardSelection::Picks(const uint8_t* record, std::size_t place) {
  for (Test& test : tests_) {
    if (test.column == nullptr) {
      if (place < test.first || place > test.last) return false;
      continue;
    }
    const Column& column = *test.column;
    const uint8_t* value = record + column.offset;
    if (test.op == Operator::kHolds) {
      if (!test.can_match) return false;
      if (test.search && !test.search->Matches(record)) return false;
      continue;
    }
    bool holds = false;
    if (KindInfo(column.kind).number_of_text == nullptr) {
      const bool same = test.can_match && SameFolded(StringText(value, column.size), test.text);
      holds = test.op == Operator::kEqual ? same : !same;
    } else {
      const double number = NumberValue(column.kind, value, column.size);
      switch (test.op) {
        case Operator::kEqual:
          holds = number == test.number;
          break;
        case Operator::kNotEqual:
          holds = number != test.number;
          break;
        case Operator::kBelow:
          holds = number < test.number;
          break;
        case Operator::kAtMost:
          holds = number <= test.number;
          break;
        case Operator::kAbove:
          holds = number > test.number;
          break;
        case Operator::kAtLeast:
          holds = number >= test.number;
          break;
        case Operator::kHolds:
          break;
      }
    }
    if (!holds) return false;
  }
  return true;
}

std::vector<CardNode*> PickedCards(const CardList& cards, CardSelection& selection) {
  std::vector<CardNode*> picked;
  // Count ends the walk, not a null Next, so with no cards Current is not followed.
  CardNode* node = cards.Current;
  for (int16_t i = 0; i < cards.Count; ++i, node = node->Next) {
    if (selection.Picks(node->Record, static_cast<std::size_t>(i) + 1)) picked.push_back(node);
  }
  return picked;
}

std::vector<const uint8_t*> PickedRecords(const CardList& cards, CardSelection& selection) {
  std::vector<const uint8_t*> records;
  // The pointers lead to the list's own records, so they serve only while those cards exist.
  for (const CardNode* node : PickedCards(cards, selection)) records.push_back(node->Record);
  return records;
}

}  // namespace vellix::tool
