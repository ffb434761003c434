// vellixtool sort FILE --by NAME [--by NAME ...] [--reverse]: the cards put
// in order by one field, later fields breaking ties, stable, and the file
// saved as the browser saves it.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cards/card_search.h"
#include "formats/field_lookup.h"
#include "formats/field_values.h"
#include "forms/field_kind.h"
#include "tool/card_source.h"
#include "tool/commands.h"
#include "tool/write_lock.h"

namespace vellix::tool {

using namespace formats;

namespace {

struct SortOptions {
  std::string file;
  std::vector<std::string> by;
  bool reverse = false;
};

// The keys taken out of the records once, texts folded as the search folds
// them: every comparison is then a plain one. Each record's keys lie at the
// same places in `numbers` and `texts`: key i of record r at
// r * number_keys + place[i] (or r * text_keys + place[i]).
struct SortKeys {
  std::vector<const Column*> keys;
  std::vector<const uint8_t*> records;
  std::vector<double> numbers;
  std::vector<std::pair<uint32_t, uint8_t>> texts;  // in `folded`: offset, length
  std::string folded;
  std::vector<std::size_t> place;
  std::size_t number_keys = 0;
  std::size_t text_keys = 0;
};

SortKeys KeysOf(const CardList& cards, std::vector<const Column*> keys) {
  SortKeys sort;
  sort.keys = std::move(keys);
  const std::array<uint8_t, 256>& folds = CaseFolds();
  sort.records.reserve(static_cast<std::size_t>(std::max<int16_t>(cards.Count, 0)));
  ForEachCard(cards, [&](const uint8_t* record) {
    sort.records.push_back(record);
    for (const Column* key : sort.keys) {
      const uint8_t* value = record + key->offset;
      if (IsNumber(key->kind)) {
        sort.numbers.push_back(NumberValue(key->kind, value, key->size));
        continue;
      }
      const std::string_view text = StringText(value, key->size);
      sort.texts.emplace_back(static_cast<uint32_t>(sort.folded.size()),
                              static_cast<uint8_t>(text.size()));
      for (char c : text) sort.folded.push_back(static_cast<char>(folds[static_cast<uint8_t>(c)]));
    }
  });
  sort.place.resize(sort.keys.size());
  for (std::size_t i = 0; i < sort.keys.size(); ++i)
    sort.place[i] = IsNumber(sort.keys[i]->kind) ? sort.number_keys++ : sort.text_keys++;
  return sort;
}

// The records' places in the sorted order, ties in file order.
std::vector<uint32_t> SortedOrder(const SortKeys& sort, bool reverse) {
  std::vector<uint32_t> order(sort.records.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  const int direction = reverse ? -1 : 1;
  const std::string_view folded(sort.folded);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    for (std::size_t i = 0; i < sort.keys.size(); ++i) {
      int by = 0;
      if (!IsNumber(sort.keys[i]->kind)) {
        const auto [x_at, x_length] = sort.texts[a * sort.text_keys + sort.place[i]];
        const auto [y_at, y_length] = sort.texts[b * sort.text_keys + sort.place[i]];
        by = folded.substr(x_at, x_length).compare(folded.substr(y_at, y_length));
      } else {
        const double x = sort.numbers[a * sort.number_keys + sort.place[i]];
        const double y = sort.numbers[b * sort.number_keys + sort.place[i]];
        by = x < y ? -1 : x > y ? 1 : 0;
      }
      if (by != 0) return by * direction < 0;
    }
    return false;
  });
  return order;
}

void RunSort(const SortOptions& options) {
  LockedCardFile card_file(options.file);
  CardFile file = card_file.Read();
  const std::vector<Column> columns = ColumnsOf(*file.form);
  std::vector<const Column*> keys;
  for (const std::string& name : options.by) {
    keys.push_back(&ColumnNamed(columns, name, options.file));
  }
  const SortKeys sort = KeysOf(*file.cards, std::move(keys));
  const uint16_t size = file.cards->RecordSize;
  CardList sorted(size);
  for (const uint32_t i : SortedOrder(sort, options.reverse)) {
    sorted.Insert();
    if (size > 0) std::memcpy(sorted.CurrentRecord(), sort.records[i], size);
  }
  sorted.Next();
  card_file.Save(*file.form, sorted);
}

}  // namespace

void RegisterSortCommand(CLI::App& program, int& /*exit_status*/) {
  CLI::App* command = program.add_subcommand(
      "sort",
      "Puts the cards of a card file in order by a field (text without regard to case, numbers "
      "by value), keeping the order of ties, and saves the file.");
  auto options = std::make_shared<SortOptions>();
  command->add_option("FILE", options->file, "the card file")->required();
  command->add_option("--by", options->by, "the field to sort by; more of them break ties")
      ->required()
      ->take_all()
      ->allow_extra_args(false);
  command->add_flag("--reverse", options->reverse, "largest first, ties kept in file order");
  command->callback(CommandRun([options] { RunSort(*options); }));
}

}  // namespace vellix::tool
