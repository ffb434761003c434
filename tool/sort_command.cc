// vellixtool sort FILE --by NAME [--by NAME ...] [--reverse]: the cards put
// in order by one field, later fields breaking ties, stable, and the file
// saved as the browser saves it.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstring>
#include <memory>

#include "console/cp437.h"
#include "forms/six_byte_real.h"
#include "forms/text_field.h"
#include "streams/byte_coding.h"
#include "tool/card_save.h"
#include "tool/card_source.h"
#include "tool/commands.h"
#include "tool/field_lookup.h"
#include "tool/field_values.h"
#include "tool/write_lock.h"

namespace vellix::tool {
namespace {

// The value's bytes widened to `width` with zeros, as the export reads a
// field smaller than its kind's value.
template <std::size_t width>
std::array<uint8_t, width> Widened(const uint8_t* value, std::size_t size) {
  std::array<uint8_t, width> bytes{};
  if (size > 0) std::memcpy(bytes.data(), value, std::min(size, width));
  return bytes;
}

double NumberOf(const Column& column, const uint8_t* record) {
  const uint8_t* value = record + column.offset;
  switch (column.kind) {
    case FieldKind::kInteger:
    case FieldKind::kPadded:
      return GetInt32(Widened<4>(value, column.size).data());
    case FieldKind::kReal:
      return DecodeSixByteReal(Widened<kSixByteRealSize>(value, column.size));
    case FieldKind::kSlider:
      return GetInt16(Widened<2>(value, column.size).data());
    case FieldKind::kString:
      break;
  }
  return 0;
}

// The characters of a string value that the browser shows.
std::string_view TextOf(const Column& column, const uint8_t* record) {
  if (column.size == 0) return {};
  const uint8_t* value = record + column.offset;
  const std::size_t length = std::min({std::size_t{value[0]}, column.size - 1, kMaxFieldText});
  return {reinterpret_cast<const char*>(value + 1), length};
}

// Negative, zero or positive as a sorts before, with or after b.
int CompareText(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const uint8_t x = cp437::FoldCase(static_cast<uint8_t>(a[i]));
    const uint8_t y = cp437::FoldCase(static_cast<uint8_t>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

}  // namespace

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
    LockForWriting(options->file);
    CardFile file = OpenCardFile(options->file, CardFileAccess::kForUpdate);
    const std::vector<Column> columns = ColumnsOf(*file.form);
    std::vector<const Column*> keys;
    for (const std::string& name : options->by) {
      keys.push_back(&ColumnNamed(columns, name, options->file));
    }
    // The keys are taken out of the records once: a number, or the text.
    struct Key {
      double number;
      std::string_view text;
    };
    struct Entry {
      const uint8_t* record;
      std::vector<Key> keys;
    };
    std::vector<Entry> records;
    records.reserve(static_cast<std::size_t>(std::max<int16_t>(file.cards->Count, 0)));
    ForEachCard(*file.cards, [&](const uint8_t* record) {
      Entry entry{record, {}};
      for (const Column* key : keys) {
        if (key->kind == FieldKind::kString) {
          entry.keys.push_back({0, TextOf(*key, record)});
        } else {
          entry.keys.push_back({NumberOf(*key, record), {}});
        }
      }
      records.push_back(std::move(entry));
    });
    const int direction = options->reverse ? -1 : 1;
    std::stable_sort(records.begin(), records.end(), [&](const Entry& a, const Entry& b) {
      for (std::size_t i = 0; i < keys.size(); ++i) {
        const Key& x = a.keys[i];
        const Key& y = b.keys[i];
        const int order = keys[i]->kind == FieldKind::kString ? CompareText(x.text, y.text)
                          : x.number < y.number               ? -1
                          : x.number > y.number               ? 1
                                                              : 0;
        if (order * direction != 0) return order * direction < 0;
      }
      return false;
    });
    const uint16_t size = file.cards->RecordSize;
    CardList sorted(size);
    for (const Entry& entry : records) {
      sorted.Insert();
      if (size > 0) std::memcpy(sorted.CurrentRecord(), entry.record, size);
    }
    sorted.Next();
    SaveCards(options->file, *file.form, sorted);
  });
}

}  // namespace vellix::tool
