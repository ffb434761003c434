#include "cards/card_search.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "codepage/cp437.h"

namespace vellix {

const std::array<uint8_t, 256>& CaseFolds() {
  static const std::array<uint8_t, 256> folds = [] {
    std::array<uint8_t, 256> table{};
    for (std::size_t c = 0; c < table.size(); ++c)
      table[c] = cp437::FoldCase(static_cast<uint8_t>(c));
    return table;
  }();
  return folds;
}

bool CardSearch::CanShow(const FieldKindInfo& kind) const {
  if (kind.shows.empty()) return true;
  for (std::size_t i = 0; i < length_; ++i) {
    if (kind.shows.find(static_cast<char>(folded_[i])) == std::string_view::npos) return false;
  }
  return true;
}

bool SameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const std::array<uint8_t, 256>& fold = CaseFolds();
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold[static_cast<uint8_t>(a[i])] != fold[static_cast<uint8_t>(b[i])]) return false;
  }
  return true;
}

CardSearch::CardSearch(Form& form, std::string_view text, const Field* only)
    : fold_(CaseFolds()), length_(text.size()) {
  folded_.resize(length_);
  for (std::size_t i = 0; i < length_; ++i)
    folded_[i] = static_cast<char>(fold_[static_cast<uint8_t>(text[i])]);
  int firsts = 0;
  for (std::size_t c = 0; length_ > 0 && c < fold_.size(); ++c) {
    if (fold_[c] != static_cast<uint8_t>(folded_[0])) continue;
    const uint64_t word = 0x0101010101010101 * c;
    if (firsts++ == 0) first_a_ = word;
    first_b_ = word;
  }
  by_words_ = firsts > 0 && firsts <= 2;

  // The same walk as Form::Put, so that every field reads the bytes that
  // showing the card would give it, whatever sizes a damaged file holds.
  const int record_size = form.Size;
  int offset = 0;
  for (ListNode* p = form.Fields.First(); p != nullptr; p = form.Fields.Next(p)) {
    Field* field = static_cast<Field*>(p);
    const int size = static_cast<int>(field->ValueSize());
    const int count = offset < record_size ? std::min(size, record_size - offset) : 0;
    const FieldKindInfo* kind = FindKind(*field);
    if ((only != nullptr && field != only) || kind == nullptr || !CanShow(*kind)) {
      // Not looked at, or its text would have to be made for every card and
      // cannot match.
    } else if (kind->counted_text && count == size) {
      // Only a string whose whole value comes from the record can be read
      // in place; a shorter one shows what its buffer kept from before.
      if (size > 0) in_place_.push_back({offset, size});
    } else {
      by_kind_.push_back({field, kind->shown, offset, count});
    }
    offset += count;
  }
}

bool CardSearch::MatchesAt(const uint8_t* text) const {
  std::size_t j = 0;
  while (j < length_ && fold_[text[j]] == static_cast<uint8_t>(folded_[j])) ++j;
  return j == length_;
}

bool CardSearch::Contains(const uint8_t* text, std::size_t size, std::size_t room) const {
  if (size < length_) return false;
  const std::size_t starts = size - length_ + 1;
  std::size_t i = 0;
  if (by_words_) {
    // Most words hold no code that folds to the first character: those are
    // passed over whole, the others looked at one start at a time.
    constexpr uint64_t kLow = 0x0101010101010101;
    constexpr uint64_t kHigh = 0x8080808080808080;
    const auto has_byte = [](uint64_t word, uint64_t pattern) {
      const uint64_t x = word ^ pattern;
      return ((x - kLow) & ~x & kHigh) != 0;
    };
    for (; i < starts && i + 8 <= room; i += 8) {
      uint64_t word;
      std::memcpy(&word, text + i, sizeof word);
      if (!has_byte(word, first_a_) && !has_byte(word, first_b_)) continue;
      const std::size_t stop = std::min(i + 8, starts);
      for (std::size_t k = i; k < stop; ++k) {
        if (MatchesAt(text + k)) return true;
      }
    }
  }
  for (; i < starts; ++i) {
    if (MatchesAt(text + i)) return true;
  }
  return false;
}

bool CardSearch::Matches(const uint8_t* record) {
  if (length_ == 0) return false;
  for (const InPlace& s : in_place_) {
    const std::string_view shown = StringText(record + s.offset, static_cast<std::size_t>(s.size));
    // The scan may read on to the end of the field's bytes.
    if (Contains(reinterpret_cast<const uint8_t*>(shown.data()), shown.size(),
                 static_cast<std::size_t>(s.size - 1)))
      return true;
  }
  for (const ByKind& k : by_kind_) {
    if (k.count > 0)
      std::memcpy(k.field->ValueBytes(), record + k.offset, static_cast<std::size_t>(k.count));
    if (Contains(k.shown(*k.field))) return true;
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
