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
#include "forms/field_kind.h"
#include "tool/card_source.h"
#include "tool/commands.h"
#include "tool/field_lookup.h"
#include "tool/field_values.h"
#include "tool/write_lock.h"

namespace vellix::tool {

void RegisterSortCommand(CLI::App& program, int& /*exit_status*/) {
  CLI::App* command = program.add_subcommand(
      "sort",
      "Puts the cards of a card file in order by a field (text without regard to case, numbers "
      "by value), keeping the order of ties, and saves the file.");
  struct Options {
    std::string file;
    std::vector<std::string> by;
    bool reverse = false;
  };
  auto options = std::make_shared<Options>();
  command->add_option("FILE", options->file, "the card file")->required();
  command->add_option("--by", options->by, "the field to sort by; more of them break ties")
      ->required()
      ->take_all()
      ->allow_extra_args(false);
  command->add_flag("--reverse", options->reverse, "largest first, ties kept in file order");
  command->callback([options] {
    LockedCardFile card_file(options->file);
    CardFile file = card_file.Read();
    const std::vector<Column> columns = ColumnsOf(*file.form);
    std::vector<const Column*> keys;
    for (const std::string& name : options->by) {
      keys.push_back(&ColumnNamed(columns, name, options->file));
    }
    // The keys are taken out of the records once, texts folded as the
    // search folds them: every comparison is then a plain one.
    const std::array<uint8_t, 256>& folds = CaseFolds();
    const std::size_t count = static_cast<std::size_t>(std::max<int16_t>(file.cards->Count, 0));
    std::vector<const uint8_t*> records;
    records.reserve(count);
    std::vector<double> numbers;
    std::vector<std::pair<uint32_t, uint8_t>> texts;  // in `folded`: offset, length
    std::string folded;
    ForEachCard(*file.cards, [&](const uint8_t* record) {
      records.push_back(record);
      for (const Column* key : keys) {
        const uint8_t* value = record + key->offset;
        if (IsNumber(key->kind)) {
          numbers.push_back(NumberValue(key->kind, value, key->size));
          continue;
        }
        const std::string_view text = StringText(value, key->size);
        texts.emplace_back(static_cast<uint32_t>(folded.size()), static_cast<uint8_t>(text.size()));
        for (char c : text) folded.push_back(static_cast<char>(folds[static_cast<uint8_t>(c)]));
      }
    });
    // Each record's keys lie at the same places in `numbers` and `texts`.
    std::vector<std::size_t> place(keys.size());
    std::size_t number_keys = 0;
    std::size_t text_keys = 0;
    for (std::size_t i = 0; i < keys.size(); ++i)
      place[i] = IsNumber(keys[i]->kind) ? number_keys++ : text_keys++;
    std::vector<uint32_t> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    const int direction = options->reverse ? -1 : 1;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      for (std::size_t i = 0; i < keys.size(); ++i) {
        int by = 0;
        if (!IsNumber(keys[i]->kind)) {
          const auto [x_at, x_length] = texts[a * text_keys + place[i]];
          const auto [y_at, y_length] = texts[b * text_keys + place[i]];
          by = std::string_view(folded)
                   .substr(x_at, x_length)
                   .compare(std::string_view(folded).substr(y_at, y_length));
        } else {
          const double x = numbers[a * number_keys + place[i]];
          const double y = numbers[b * number_keys + place[i]];
          by = x < y ? -1 : x > y ? 1 : 0;
        }
        if (by != 0) return by * direction < 0;
      }
      return false;
    });
    const uint16_t size = file.cards->RecordSize;
    CardList sorted(size);
    for (const uint32_t i : order) {
      sorted.Insert();
      if (size > 0) std::memcpy(sorted.CurrentRecord(), records[i], size);
    }
    sorted.Next();
    card_file.Save(*file.form, sorted);
  });
}

}  // namespace vellix::tool
