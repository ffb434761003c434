// Finding a card by what its fields show: the text of every text field (as
// GetStr gives it) and the value of every slider in decimal, or of one
// chosen field; titles are not searched. Case does not count: each code
// page 437 letter matches its partner of the other case (cp437::FoldCase),
// and nothing else folds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cards/card_list.h"
#include "forms/field_kind.h"
#include "forms/form.h"

namespace vellix {

// For each CP437 code the code that cp437::FoldCase gives, made once: a
// walk over every card folds every byte it looks at.
const std::array<uint8_t, 256>& CaseFolds();

// Whether two CP437 texts are the same as the search compares them: of one
// length, each letter matching its partner of the other case.
bool SameFolded(std::string_view a, std::string_view b);

class CardSearch {
 public:
  // The longest text that a person types into the browser's find. The
  // search itself takes texts of any length.
  static constexpr std::size_t kMaxText = 40;

  // Folds the text (CP437) and lays out where each field's value lies in a
  // card record, as Form::Put copies it, so that the walk over the cards
  // allocates nothing for string fields and sliders. With `only`, a field
  // of the form, no other field is looked at. The form must outlive the
  // search and keep its fields.
  CardSearch(Form& form, std::string_view text, const Field* only = nullptr);

  // Whether one field of the record shows the text. An empty text matches
  // nothing. A numeric field's text comes from its own GetStr: its value
  // bytes are left holding this record's, as after Form::Put.
  // REQUIRES: the record holds at least the form's Size bytes.
  bool Matches(const uint8_t* record);

  // The number of Next steps from the current card to the first card that
  // matches, looking at the card after the current one first and at the
  // current card last: 1 for the next card, Count for the current one.
  // nullopt when no card matches, or there are none.
  std::optional<int> StepsToMatch(const CardList& cards);

 private:
  // A string field whose whole value lies in the record: read in place.
  struct InPlace {
    int offset;
    int size;  // > 0
  };
  // A field whose text only its kind can make: the record's bytes go into
  // the field, as Form::Put copies them, and the field gives its text.
  struct ByKind {
    Field* field;
    std::string (*shown)(const Field& field);  // its kind's
    int offset;
    int count;  // 0 to ValueSize
  };

  // False when the kind never shows some character of the text, so that its
  // values need not be turned into text at all.
  bool CanShow(const FieldKindInfo& kind) const;
  // Whether the `size` bytes at `text` hold the folded text. `room` >= size
  // bytes may be read from `text` on, so that the scan can take eight at a
  // time where the buffer goes on past the text.
  bool Contains(const uint8_t* text, std::size_t size, std::size_t room) const;
  bool Contains(std::string_view text) const {
    return Contains(reinterpret_cast<const uint8_t*>(text.data()), text.size(), text.size());
  }
  bool MatchesAt(const uint8_t* text) const;

  const std::array<uint8_t, 256>& fold_;
  std::string folded_;
  std::size_t length_ = 0;
  // The codes that fold to the text's first character, each repeated in
  // all eight bytes of a word (both the same when only one code does).
  uint64_t first_a_ = 0;
  uint64_t first_b_ = 0;
  // False when more than two codes fold to it: then no words are scanned.
  bool by_words_ = false;
  std::vector<InPlace> in_place_;
  std::vector<ByKind> by_kind_;
};

}  // namespace vellix
