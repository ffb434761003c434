#include "browser/card_search.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <typeinfo>

#include "console/cp437.h"
#include "forms/slider_field.h"
#include "forms/string_field.h"
#include "forms/text_field.h"

namespace vellix {
namespace {

using FoldTable = std::array<uint8_t, 256>;

// FoldCase walks a list of pairs; the search folds every byte it looks at,
// so it reads a table made once from it.
const FoldTable& Folded() {
  static const FoldTable table = [] {
    FoldTable t{};
    for (std::size_t c = 0; c < t.size(); ++c) t[c] = cp437::FoldCase(static_cast<uint8_t>(c));
    return t;
  }();
  return table;
}

}  // namespace

CardSearch::Source CardSearch::SourceOf(const Field& field, int count) {
  // Only a string field whose whole value comes from the record can be read
  // in place; a kind derived from it may show its bytes otherwise.
  if (typeid(field) == typeid(StringField) && count == static_cast<int>(field.ValueSize()))
    return Source::kStringInRecord;
  if (dynamic_cast<const SliderField*>(&field) != nullptr) return Source::kSlider;
  if (dynamic_cast<const TextField*>(&field) != nullptr) return Source::kTextField;
  return Source::kNone;
}

CardSearch::CardSearch(Form& form, std::string_view text) {
  const FoldTable& fold = Folded();
  length_ = std::min(text.size(), kMaxText);
  for (std::size_t i = 0; i < length_; ++i) folded_[i] = fold[static_cast<uint8_t>(text[i])];

  // The same walk as Form::Put, so that every field reads the bytes that
  // showing the card would give it, whatever sizes a damaged file holds.
  const int record_size = form.Size;
  int offset = 0;
  for (ListNode* p = form.Fields.First(); p != nullptr; p = form.Fields.Next(p)) {
    Field* field = static_cast<Field*>(p);
    const int count = offset < record_size
                          ? std::min(static_cast<int>(field->ValueSize()), record_size - offset)
                          : 0;
    const Part part{field, SourceOf(*field, count), offset, count};
    offset += count;
    if (part.source != Source::kNone) parts_.push_back(part);
  }
}

bool CardSearch::Contains(std::string_view text) const {
  if (length_ == 0 || text.size() < length_) return false;
  const FoldTable& fold = Folded();
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t first = folded_[0];
  const std::size_t last_start = text.size() - length_;
  for (std::size_t i = 0; i <= last_start; ++i) {
    if (fold[bytes[i]] != first) continue;
    std::size_t j = 1;
    while (j < length_ && fold[bytes[i + j]] == folded_[j]) ++j;
    if (j == length_) return true;
  }
  return false;
}

bool CardSearch::Matches(const uint8_t* record) {
  if (length_ == 0) return false;
  for (const Part& part : parts_) {
    const uint8_t* bytes = record + part.offset;
    switch (part.source) {
      case Source::kStringInRecord:
        if (Contains(StringField::TextOf(bytes, static_cast<std::size_t>(part.count)))) return true;
        break;
      case Source::kTextField: {
        if (part.count > 0)
          std::memcpy(part.field->ValueBytes(), bytes, static_cast<std::size_t>(part.count));
        if (Contains(static_cast<const TextField*>(part.field)->GetStr())) return true;
        break;
      }
      case Source::kNone:
        break;
      case Source::kSlider: {
        if (part.count > 0)
          std::memcpy(part.field->ValueBytes(), bytes, static_cast<std::size_t>(part.count));
        char digits[8];  // "-32768"
        const int16_t value = static_cast<const SliderField*>(part.field)->StoredValue();
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        if (Contains({digits, static_cast<std::size_t>(end - digits)})) return true;
        break;
      }
    }
  }
  return false;
}

std::optional<int> CardSearch::StepsToMatch(const CardList& cards) {
  if (cards.Current == nullptr || length_ == 0) return std::nullopt;
  const CardNode* card = cards.Current;
  for (int steps = 1; steps <= cards.Count; ++steps) {
    card = card->Next;
    if (Matches(card->Record)) return steps;
  }
  return std::nullopt;
}

}  // namespace vellix
